"""The shell integration of the running program, with stub `reg` and
`powershell` programs on its PATH that record their argument vectors and
answer chosen exit codes."""

import os
import shutil
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

from harness import paths, wait_until, write_stub

FILE_KEY = r"HKCU\Software\Classes\*\shell\Quillet"
FOLDER_KEY = r"HKCU\Software\Classes\Directory\shell\Quillet"
CHECK_SCRIPT = "if (Get-AppxPackage -Name 'Corvantel.Quillet') { exit 0 } else { exit 1 }"
REMOVE_SCRIPT = ("Get-AppxPackage -Name 'Corvantel.Quillet' -ErrorAction SilentlyContinue | "
                 "Remove-AppxPackage -ErrorAction SilentlyContinue")
NS = "{http://schemas.microsoft.com/appx/manifest/foundation/windows10}"
UAP = "{http://schemas.microsoft.com/appx/manifest/uap/windows10}"
PS_PREFIX = ["-NoProfile", "-NonInteractive", "-Command"]


class Stubs:
    """reg and powershell that log each run to a file of its own (arguments
    NUL-terminated) and exit with the code in NAME.exit (0 without one)."""

    def __init__(self, folder: Path):
        self.bin = folder
        self.calls = folder / "calls"
        self.calls.mkdir()
        for name in ("reg", "powershell"):
            write_stub(folder, name, f"""d={folder}
f=$(mktemp "$d/calls/$(date +%s%N)-{name}-XXXXXX")
printf '%s\\0' "$@" > "$f.tmp" && mv "$f.tmp" "$f.call" && rm -f "$f"
[ -f "$d/{name}.stderr" ] && cat "$d/{name}.stderr" >&2
[ -f "$d/{name}.exit" ] && exit "$(cat "$d/{name}.exit")"
exit 0
""")

    def answer(self, name, code, stderr=None):
        (self.bin / f"{name}.exit").write_text(str(code))
        if stderr is not None:
            (self.bin / f"{name}.stderr").write_text(stderr)

    def runs(self, program=None):
        out = []
        for path in sorted(self.calls.glob("*.call")):
            name = path.stem.split("-", 1)[1].rsplit("-", 1)[0]
            if program in (None, name):
                out.append((name, path.read_bytes().decode().split("\0")[:-1]))
        return out

    def clear(self):
        for path in self.calls.glob("*.call"):
            path.unlink()


@pytest.fixture
def stubs(stub_bin):
    return Stubs(stub_bin)


def registration_runs(exe):
    command = f'"{exe}" "%1"'
    runs = []
    for key in (FILE_KEY, FOLDER_KEY):
        runs += [["add", key, "/ve", "/d", "Share with Quillet", "/f"],
                 ["add", key, "/v", "Icon", "/d", exe + ",0", "/f"],
                 ["add", key + "\\command", "/ve", "/d", command, "/f"]]
    return runs


def ps_quoted(text):
    for quote in ("'", "\u2018", "\u2019", "\u201a", "\u201b"):
        text = text.replace(quote, quote * 2)
    return text


def package_script(manifest, exe_dir):
    return (f"$manifest = '{ps_quoted(manifest)}';\n$external = '{ps_quoted(exe_dir)}';\n"
            "try {\n"
            "    Add-AppxPackage -Register $manifest -ExternalLocation $external -ErrorAction Stop\n"
            "} catch {\n"
            "    try {\n"
            "        Add-AppxPackage -Register $manifest -ExternalLocation $external -AllowUnsigned -ErrorAction Stop\n"
            "    } catch {\n"
            "        Write-Warning \"Sparse package registration: $_\"\n"
            "    }\n"
            "}")


def package_folder(app):
    return Path(app.env["XDG_DATA_HOME"]) / "Quillet" / "Package"


def sendto_folder(app):
    return Path(app.env["XDG_CONFIG_HOME"]) / "Microsoft" / "Windows" / "SendTo"


def test_start_up_registers_verbs_package_and_shortcut(start_app, stubs):
    app = start_app(start=False, stub_bin=stubs.bin, log="info")
    sendto_folder(app).mkdir(parents=True)
    app.start()
    exe = str(paths.headless_binary())
    wait_until(lambda: len(stubs.runs("powershell")) == 2, 10, message="two PowerShell runs")
    assert [args for _, args in stubs.runs("reg")] == registration_runs(exe)
    assert f"Registering Windows Shell Integration for: {exe}" in app.stderr

    scripts = sorted(args[3] for _, args in stubs.runs("powershell"))
    for _, args in stubs.runs("powershell"):
        assert args[:3] == PS_PREFIX and len(args) == 4
    lnk = str(sendto_folder(app) / "Quillet.lnk")
    assert scripts == sorted([
        f"$ws = New-Object -ComObject WScript.Shell; $s = $ws.CreateShortcut('{lnk}'); "
        f"$s.TargetPath = '{exe}'; $s.Description = 'Share with Quillet'; $s.Save()",
        package_script(str(package_folder(app) / "AppxManifest.xml"), os.path.dirname(exe)),
    ])

    root = ET.parse(package_folder(app) / "AppxManifest.xml").getroot()
    assert root.tag == NS + "Package"
    identity = root.find(NS + "Identity")
    assert identity.attrib == {"Name": "Corvantel.Quillet", "ProcessorArchitecture": "x64",
                               "Publisher": "CN=Corvantel", "Version": "1.1.0.0"}
    application = root.find(f"{NS}Applications/{NS}Application")
    assert application.get("Executable") == "quillet-headless"
    share = application.find(f"{NS}Extensions/{UAP}Extension/{UAP}ShareTarget")
    assert [e.text for e in share.findall(UAP + "DataFormat")] == ["StorageItems", "Bitmap", "URI", "Text"]
    sizes = {"Square150x150Logo.png": 150, "Square44x44Logo.png": 44, "StoreLogo.png": 50,
             "Square310x310Logo.png": 310, "Square71x71Logo.png": 71}
    for name, pixels in sizes.items():
        png = (package_folder(app) / "Assets" / name).read_bytes()
        assert png[:8] == b"\x89PNG\r\n\x1a\n"
        assert int.from_bytes(png[16:20], "big") == pixels and int.from_bytes(png[20:24], "big") == pixels
        assert png[24:26] == b"\x08\x06"  # 8 bits, RGBA


def test_program_in_a_folder_with_quotes(start_app, stubs, lab, monkeypatch):
    # A build folder whose name holds an ASCII and a typographic quote.
    build = Path(lab.work) / "O'Brien\u2019s build"
    (build / "src" / "app").mkdir(parents=True)
    shutil.copy2(paths.headless_binary(), build / "src" / "app" / "quillet-headless")
    monkeypatch.setenv("QUILLET_BUILD", str(build))
    app = start_app(start=False, stub_bin=stubs.bin)
    sendto_folder(app).mkdir(parents=True)
    app.start()
    exe = str(build / "src" / "app" / "quillet-headless")
    wait_until(lambda: len(stubs.runs("powershell")) == 2, 10, message="two PowerShell runs")
    # Registry values keep the quotes single; the PowerShell texts double them.
    assert [args for _, args in stubs.runs("reg")] == registration_runs(exe)
    scripts = [args[3] for _, args in stubs.runs("powershell")]
    assert package_script(str(package_folder(app) / "AppxManifest.xml"), os.path.dirname(exe)) in scripts
    shortcut = next(s for s in scripts if s.startswith("$ws"))
    assert f"$s.TargetPath = '{ps_quoted(exe)}';" in shortcut
    assert "O''Brien\u2019\u2019s build" in shortcut


def test_commands_query_register_and_remove(start_app, stubs):
    app = start_app(stub_bin=stubs.bin, log="warn")
    wait_until(lambda: len(stubs.runs("powershell")) == 1, 10, message="the package script")
    stubs.clear()

    # The query: the file verb's key first, then the package.
    assert app.call("is_shell_integration_registered") is True
    assert [args for _, args in stubs.runs()] == [["query", FILE_KEY]]
    stubs.clear()
    stubs.answer("reg", 1, "ERROR: The system was unable to find the specified registry key or value.\n")
    stubs.answer("powershell", 1)
    assert app.call("is_shell_integration_registered") is False
    assert stubs.runs() == [("reg", ["query", FILE_KEY]), ("powershell", PS_PREFIX + [CHECK_SCRIPT])]
    assert "reg.exe warning" not in app.stderr  # the query logs nothing

    # Removal: both keys, the package script, the package folder.
    stubs.clear()
    assert package_folder(app).is_dir()
    assert app.call("unregister_shell_integration") is None
    wait_until(lambda: len(stubs.runs()) == 3, 10, message="removal runs")
    assert [args for _, args in stubs.runs("reg")] == [["delete", FILE_KEY, "/f"], ["delete", FOLDER_KEY, "/f"]]
    assert [args for _, args in stubs.runs("powershell")] == [PS_PREFIX + [REMOVE_SCRIPT]]
    assert not package_folder(app).exists()
    wait_until(lambda: app.stderr.count("reg.exe warning: ERROR: The system was unable") == 2, 5,
               message="two reg warnings")

    # Registering again by command writes everything back.
    stubs.clear()
    assert app.call("register_shell_integration") is None
    wait_until(lambda: len(stubs.runs("powershell")) == 1, 10, message="the package script")
    assert len(stubs.runs("reg")) == 6
    assert (package_folder(app) / "AppxManifest.xml").is_file()


@pytest.mark.app(log="warn")
def test_without_the_tools_start_up_goes_on(app):
    # No reg or powershell on this PATH: the failures are logged, the program runs.
    wait_until(lambda: "Failed to spawn sparse package registration: Program not found: powershell" in app.stderr,
               5, message="the package warning")
    assert "reg.exe" not in app.stderr
    assert (package_folder(app) / "AppxManifest.xml").is_file()
    assert app.call("is_shell_integration_registered") is False
    assert app.call("unregister_shell_integration") is None
    assert app.call("get_history_sessions") == []  # and the rest of the program answers
