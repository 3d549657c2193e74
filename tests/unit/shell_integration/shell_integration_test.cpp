// Registration, removal and the query against stub `reg` and `powershell`
// programs on PATH that record their argument vectors and answer chosen exit
// codes and error output.

#include "shell_integration/shell_integration.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell_integration/scripts.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillet::shell_integration {
namespace {

namespace fs = std::filesystem;
using quillet::test::EnvGuard;
using quillet::test::LogCapture;
using quillet::test::TempDir;

using Args = std::vector<std::string>;
// One recorded run of a stub: the program's base name and its argument vector, in the order the
// stub received them.
struct Call {
  std::string program;
  Args args;
};

// Each run writes its arguments, NUL-terminated, into a file of its own named
// by the time it started; the exit code and error output come from files the
// test writes (NAME-FIRSTARG.exit before NAME.exit; the same for .stderr).
constexpr const char* kStub = R"SH(#!/bin/sh
name=$(basename "$0")
dir="$QUILLET_STUB_DIR"
f=$(mktemp "$dir/calls/$(date +%s%N)-$name-XXXXXX")
printf '%s\0' "$@" > "$f.tmp" && mv "$f.tmp" "$f.call" && rm -f "$f"
for e in "$dir/$name-$1.stderr" "$dir/$name.stderr"; do
  if [ -f "$e" ]; then cat "$e" >&2; break; fi
done
code=0
if [ -f "$dir/$name-$1.exit" ]; then code=$(cat "$dir/$name-$1.exit")
elif [ -f "$dir/$name.exit" ]; then code=$(cat "$dir/$name.exit"); fi
exit "$code"
)SH";

// The two registry keys the tests expect: one verb for any file type and one for folders.
const std::string kFileKey = R"(HKCU\Software\Classes\*\shell\Quillet)";
const std::string kFolderKey = R"(HKCU\Software\Classes\Directory\shell\Quillet)";

// Reads the whole file as raw bytes, so the NUL separators in a call record and the binary bytes
// of a PNG survive unchanged.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ShellIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_.path() / "bin";
    stub_dir_ = dir_.path() / "stub";
    fs::create_directories(bin_);
    fs::create_directories(stub_dir_ / "calls");
    for (const char* name : {"reg", "powershell"}) {
      write_text(bin_ / name, kStub);
      // Makes the stub executable so it can run when found on PATH.
      fs::permissions(bin_ / name, fs::perms::owner_all);
    }
    // The stub folder comes first so it shadows any real tools; /usr/bin and /bin stay on PATH
    // because the stub script needs sh, basename, mktemp, date, cat and mv.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    // The stubs read this variable to find where to write call records and where to read the
    // chosen exit codes and error output.
    env_.set("QUILLET_STUB_DIR", stub_dir_.string());
    // Both an ASCII apostrophe and a right single quote appear in the program path, so each test
    // sees how every kind of quote is carried into reg arguments and PowerShell scripts.
    target_.exe = "/opt/O'Brien \u2019s apps/quillet";
    target_.roaming = dir_.path() / "roaming";
    target_.local = dir_.path() / "local";
  }

  // Starts a new record of runs. The old folder is moved aside, not removed: a
  // stub that was not waited for may still be tidying up its own files in it.
  void fresh_calls() {
    // Each generation gets its own numbered name, so a second rename never collides with the
    // first.
    fs::rename(stub_dir_ / "calls", stub_dir_ / ("calls-" + std::to_string(++generation_)));
    fs::create_directories(stub_dir_ / "calls");
  }

  // Programs that are not there at all (the usual case outside Windows).
  void remove_stubs() { env_.set("PATH", (dir_.path() / "empty").string()); }
  // Writes only the NAME.exit and NAME.stderr fallbacks, so the answer holds for every first
  // argument. An empty err leaves any .stderr file from an earlier answer in place.
  void answer(const std::string& name, int exit_code, const std::string& err = "") {
    write_text(stub_dir_ / (name + ".exit"), std::to_string(exit_code));
    if (!err.empty()) write_text(stub_dir_ / (name + ".stderr"), err);
  }
  // Dereferences the optional folders of the target, which SetUp always fills.
  fs::path sendto() const { return *target_.roaming / "Microsoft" / "Windows" / "SendTo"; }
  fs::path package() const { return *target_.local / "Quillet" / "Package"; }

  // The runs so far in the order they started; waits up to 30 s for at least
  // `at_least` of them (PowerShell runs are not waited for by the program).
  std::vector<Call> calls(size_t at_least = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<fs::path> files;
    for (;;) {
      files.clear();
      for (const auto& entry : fs::directory_iterator(stub_dir_ / "calls")) {
        // A stub first writes its arguments to .tmp and only then renames the file to .call, so a
        // run still in progress is never read half-written.
        if (entry.path().extension() == ".call") files.push_back(entry.path());
      }
      // When the deadline passes, the loop returns whatever it found and does not fail; the
      // caller's size assertions then report the shortfall.
      if (files.size() >= at_least || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Each file name starts with the nanosecond start time, so sorting by name puts the runs in
    // start order, as long as the timestamps have the same number of digits.
    std::sort(files.begin(), files.end());
    std::vector<Call> out;
    for (const auto& file : files) {
      std::string name = file.stem().string();
      // The stem looks like "123-reg-aB3xYz". Cutting after the first '-' and before the last '-'
      // leaves "reg".
      name = name.substr(name.find('-') + 1);
      name = name.substr(0, name.rfind('-'));
      Call call{name, {}};
      std::string data = read_file(file);
      // printf ends every argument with a NUL, so each find lands on a terminator. An empty file
      // gives no arguments, and an empty argument gives an empty string.
      for (size_t start = 0; start < data.size();) {
        size_t end = data.find('\0', start);
        call.args.push_back(data.substr(start, end - start));
        start = end + 1;
      }
      out.push_back(std::move(call));
    }
    return out;
  }
  std::vector<Call> calls_of(const std::string& program, size_t at_least_total = 0) {
    std::vector<Call> out;
    // The wait counts runs of every program, not only the one being filtered for.
    for (auto& c : calls(at_least_total)) {
      if (c.program == program) out.push_back(std::move(c));
    }
    return out;
  }
  // The PowerShell scripts run so far (the fourth argument of each run).
  std::vector<std::string> scripts(size_t at_least_total = 0) {
    std::vector<std::string> out;
    for (const auto& c : calls_of("powershell", at_least_total)) {
      EXPECT_EQ(c.args.size(), 4u);
      // Every PowerShell run must use these three fixed flags, with the script as the only
      // argument that follows them.
      EXPECT_EQ(Args(c.args.begin(), c.args.begin() + 3), (Args{"-NoProfile", "-NonInteractive", "-Command"}));
      if (c.args.size() == 4) out.push_back(c.args[3]);
    }
    return out;
  }
  static size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search restarts one byte past each match, so overlapping occurrences are counted too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempDir dir_;
  EnvGuard env_;
  fs::path bin_, stub_dir_;
  // Numbers the renamed call folders made by fresh_calls.
  int generation_ = 0;
  Target target_;
};

// Builds the exact shortcut script expected from the program. The caller passes values whose
// quotes are already doubled.
std::string shortcut_script(const std::string& lnk, const std::string& exe) {
  return "$ws = New-Object -ComObject WScript.Shell; $s = $ws.CreateShortcut('" + lnk + "'); $s.TargetPath = '" +
         exe + "'; $s.Description = 'Share with Quillet'; $s.Save()";
}

// Builds the exact package registration script, byte for byte. If the first Add-AppxPackage fails,
// it retries with -AllowUnsigned, and only a second failure becomes a warning.
std::string package_script(const std::string& manifest, const std::string& external) {
  return "$manifest = '" + manifest + "';\n$external = '" + external +
         "';\n"
         "try {\n"
         "    Add-AppxPackage -Register $manifest -ExternalLocation $external -ErrorAction Stop\n"
         "} catch {\n"
         "    try {\n"
         "        Add-AppxPackage -Register $manifest -ExternalLocation $external -AllowUnsigned -ErrorAction Stop\n"
         "    } catch {\n"
         "        Write-Warning \"Sparse package registration: $_\"\n"
         "    }\n"
         "}";
}

TEST_F(ShellIntegration, RegistersBothVerbsWithSixRegRunsInOrder) {
  LogCapture log(log::SHELL_INTEGRATION);
  register_for(target_);
  // The expected registry values use the raw path, so its apostrophe and curly quote must reach
  // reg exactly as given, without the doubling that PowerShell scripts need.
  const std::string exe = target_.exe;  // quotes stay single in registry values
  // The command value wraps both the program path and %1 in double quotes, so paths with spaces
  // reach the program as one argument each.
  const std::string command = "\"" + exe + "\" \"%1\"";
  std::vector<Args> expected = {
      {"add", kFileKey, "/ve", "/d", "Share with Quillet", "/f"},
      {"add", kFileKey, "/v", "Icon", "/d", exe + ",0", "/f"},
      {"add", kFileKey + "\\command", "/ve", "/d", command, "/f"},
      {"add", kFolderKey, "/ve", "/d", "Share with Quillet", "/f"},
      {"add", kFolderKey, "/v", "Icon", "/d", exe + ",0", "/f"},
      {"add", kFolderKey + "\\command", "/ve", "/d", command, "/f"},
  };
  std::vector<Args> got;
  // Waits for seven runs in all: the six reg runs plus the package script. No SendTo folder exists
  // here, so no shortcut run is expected.
  for (const auto& c : calls_of("reg", 7)) got.push_back(c.args);
  EXPECT_EQ(got, expected);
  // Comparing rfind at position 0 with 0 checks that the log begins with this line.
  EXPECT_EQ(log.text().rfind("info Registering Windows Shell Integration for: " + exe + "\n", 0), 0u) << log.text();
  EXPECT_EQ(log.text().find("warn"), std::string::npos) << log.text();
}

TEST_F(ShellIntegration, SendToShortcutOnlyWhenTheFolderExists) {
  // Without the folder: only the package script runs, and nothing is logged about it.
  {
    LogCapture log(log::SHELL_INTEGRATION);
    register_for(target_);
    // Seven runs: the six reg runs and one package script.
    auto without = scripts(7);
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].rfind("$manifest = ", 0), 0u);
    EXPECT_EQ(log.text().find("SendTo"), std::string::npos);
    EXPECT_FALSE(fs::exists(sendto()));
  }
  fresh_calls();
  fs::create_directories(sendto());
  register_for(target_);
  // Eight runs: the same seven plus the shortcut script, added now that the SendTo folder exists.
  auto with = scripts(8);
  ASSERT_EQ(with.size(), 2u);
  // Quotes of every kind in both values are doubled inside the script.
  std::string lnk = (sendto() / "Quillet.lnk").string();
  std::string expected = shortcut_script(lnk, "/opt/O''Brien \u2019\u2019s apps/quillet");
  // The two scripts are not waited for in any fixed order, so the test counts a match instead of
  // indexing a position.
  EXPECT_TRUE(std::count(with.begin(), with.end(), expected) == 1) << with[0] << "\n" << with[1];
}

TEST_F(ShellIntegration, PackageFolderHoldsLogosManifestAndIsRegistered) {
  // The package step receives the program's folder, so the markup characters in the file name
  // should not appear in the script. The quote marks in the folder name must be doubled.
  target_.exe = "/srv/it\u2019s O'Neil/q&<\"'>.bin";
  register_for(target_);

  // The five logos, RGBA with 8 bits per channel, at their sizes.
  const std::pair<const char*, uint32_t> logos[] = {{"Square150x150Logo.png", 150},
                                                    {"Square44x44Logo.png", 44},
                                                    {"StoreLogo.png", 50},
                                                    {"Square310x310Logo.png", 310},
                                                    {"Square71x71Logo.png", 71}};
  for (const auto& [name, pixels] : logos) {
    std::string png = read_file(package() / "Assets" / name);
    // At least 33 bytes are needed to read the header: an 8-byte signature, a 4-byte length, a
    // 4-byte IHDR type, 13 bytes of IHDR data and a 4-byte CRC.
    ASSERT_GT(png.size(), 33u) << name;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
    // Reads a big-endian 32-bit value, the byte order PNG uses. Each byte goes through uint8_t
    // first, so bytes of 0x80 and above are not sign-extended.
    auto be32 = [&](size_t at) {
      return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
             uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    // IHDR holds the width at offset 16 and the height at offset 20; both must equal the logo's
    // side length.
    EXPECT_EQ(be32(16), pixels) << name;
    EXPECT_EQ(be32(20), pixels) << name;
    EXPECT_EQ(png[24], 8) << name;  // bit depth
    EXPECT_EQ(png[25], 6) << name;  // colour type: RGB with alpha
  }

  // The registration script, byte for byte, with the manifest path and the
  // program's folder quoted safely.
  auto run = scripts(7);
  ASSERT_EQ(run.size(), 1u);
  // The external location is the parent folder of the program path. For "/srv/it’s O'Neil/..."
  // both quote marks are doubled, which gives "/srv/it’’s O''Neil".
  EXPECT_EQ(run[0], package_script((package() / "AppxManifest.xml").string(), "/srv/it\u2019\u2019s O''Neil"));
}

// Walks the manifest with an XML parser: namespaces, identity, application,
// share target, and the executable name put in as data, not markup.
TEST_F(ShellIntegration, ManifestIsWellFormedXmlWithTheShareTarget) {
  const std::string exe_name = "q&<\"'>\u2019.bin";
  // The file name mixes every XML markup character with a curly quote. The parser must read it
  // back as this exact text, which shows the manifest escaped it.
  target_.exe = "/srv/apps/" + exe_name;
  register_for(target_);
  std::string text = read_file(package() / "AppxManifest.xml");
  ASSERT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);

  // XML_PARSE_NONET keeps the parser from fetching anything over the network while it reads the
  // manifest.
  xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "AppxManifest.xml", nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << text;
  const std::string base = "http://schemas.microsoft.com/appx/manifest/";
  const std::string foundation = base + "foundation/windows10", uap = base + "uap/windows10",
                    uap10 = base + "uap/windows10/10",
                    rescap = base + "foundation/windows10/restrictedcapabilities";
  // Gives an empty string for an element with no namespace, so such elements compare as
  // no-namespace instead of dereferencing null.
  auto ns_of = [](xmlNodePtr n) { return n->ns ? std::string(reinterpret_cast<const char*>(n->ns->href)) : ""; };
  auto name_of = [](xmlNodePtr n) { return std::string(reinterpret_cast<const char*>(n->name)); };
  auto children = [](xmlNodePtr n) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    }
    return out;
  };
  // Reads only attributes without a namespace. A missing attribute yields "<absent>", which keeps
  // it distinct from an empty value.
  auto attr = [](xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string s = v ? reinterpret_cast<const char*>(v) : "<absent>";
    xmlFree(v);
    return s;
  };
  // xmlNodeGetContent joins the text of all descendants, so for a leaf element this is its text
  // with entities decoded.
  auto content = [](xmlNodePtr n) {
    xmlChar* v = xmlNodeGetContent(n);
    std::string s = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return s;
  };
  auto names = [&](xmlNodePtr n) {
    std::vector<std::string> out;
    for (auto c : children(n)) out.push_back(name_of(c));
    return out;
  };

  xmlNodePtr root = xmlDocGetRootElement(doc);
  EXPECT_EQ(name_of(root), "Package");
  EXPECT_EQ(ns_of(root), foundation);
  EXPECT_EQ(attr(root, "IgnorableNamespaces"), "uap uap10 rescap");
  // The order of the top-level elements is fixed, because the checks below index them by position.
  ASSERT_EQ(names(root), (std::vector<std::string>{"Identity", "Properties", "Dependencies", "Capabilities",
                                                    "Applications"}));
  auto top = children(root);
  EXPECT_EQ(attr(top[0], "Name"), "Corvantel.Quillet");
  EXPECT_EQ(attr(top[0], "ProcessorArchitecture"), "x64");
  EXPECT_EQ(attr(top[0], "Publisher"), "CN=Corvantel");
  EXPECT_EQ(attr(top[0], "Version"), "1.1.0.0");

  auto props = children(top[1]);
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(content(props[0]), "Quillet");
  EXPECT_EQ(content(props[1]), "Corvantel");
  EXPECT_EQ(content(props[2]), "Assets\\StoreLogo.png");
  EXPECT_EQ(name_of(props[3]), "AllowExternalContent");
  EXPECT_EQ(ns_of(props[3]), uap10);
  EXPECT_EQ(content(props[3]), "true");

  // at(0) throws instead of reading past the end if the element has no children, which turns a
  // malformed manifest into a test failure.
  auto family = children(top[2]).at(0);
  EXPECT_EQ(name_of(family), "TargetDeviceFamily");
  EXPECT_EQ(attr(family, "Name"), "Windows.Desktop");
  EXPECT_EQ(attr(family, "MinVersion"), "10.0.19041.0");
  EXPECT_EQ(attr(family, "MaxVersionTested"), "10.0.26100.0");

  auto capability = children(top[3]).at(0);
  EXPECT_EQ(ns_of(capability), rescap);
  EXPECT_EQ(attr(capability, "Name"), "runFullTrust");

  auto app = children(top[4]).at(0);
  EXPECT_EQ(name_of(app), "Application");
  EXPECT_EQ(attr(app, "Id"), "Quillet");
  // The parser decodes the escapes, so equality with the raw name shows that the ampersand, angle
  // brackets and quotes were written as entities.
  EXPECT_EQ(attr(app, "Executable"), exe_name);
  EXPECT_EQ(attr(app, "EntryPoint"), "Windows.FullTrustApplication");
  ASSERT_EQ(names(app), (std::vector<std::string>{"VisualElements", "Extensions"}));
  auto visual = children(app)[0];
  EXPECT_EQ(ns_of(visual), uap);
  EXPECT_EQ(attr(visual, "DisplayName"), "Quillet");
  EXPECT_EQ(attr(visual, "Description"), "Quillet - Fast Local Network File Sharing");
  EXPECT_EQ(attr(visual, "BackgroundColor"), "transparent");
  EXPECT_EQ(attr(visual, "Square150x150Logo"), "Assets\\Square150x150Logo.png");
  EXPECT_EQ(attr(visual, "Square44x44Logo"), "Assets\\Square44x44Logo.png");
  EXPECT_TRUE(children(visual).empty());

  auto extension = children(children(app)[1]).at(0);
  EXPECT_EQ(ns_of(extension), uap);
  EXPECT_EQ(attr(extension, "Category"), "windows.shareTarget");
  auto share = children(extension).at(0);
  EXPECT_EQ(name_of(share), "ShareTarget");
  EXPECT_EQ(attr(share, "Description"), "Share files with Quillet");
  auto parts = children(share);
  // One SupportedFileTypes element followed by four DataFormat elements, in this order.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(name_of(parts[0]), "SupportedFileTypes");
  ASSERT_EQ(names(parts[0]), std::vector<std::string>{"SupportsAnyFileType"});
  std::vector<std::string> formats;
  for (size_t i = 1; i < parts.size(); ++i) {
    EXPECT_EQ(name_of(parts[i]), "DataFormat");
    EXPECT_EQ(ns_of(parts[i]), uap);
    formats.push_back(content(parts[i]));
  }
  EXPECT_EQ(formats, (std::vector<std::string>{"StorageItems", "Bitmap", "URI", "Text"}));
  xmlFreeDoc(doc);
}

TEST_F(ShellIntegration, NonZeroRegExitIsAWarningWithItsErrorOutput) {
  // The trailing 0xff is not valid UTF-8, so the logged text must show it as U+FFFD.
  answer("reg", 1, "ERROR: Access is denied.\xff\n");
  LogCapture log(log::SHELL_INTEGRATION);
  auto status = run_reg({"add", "K", "/f"});
  // A non-zero exit from reg still counts as success; it is only logged as a warning.
  EXPECT_TRUE(status.ok());
  // The doubled newline is the newline from reg's error output followed by the log line's own end.
  EXPECT_EQ(log.text(), "warning reg.exe warning: ERROR: Access is denied.\uFFFD\n\n");

  register_for(target_);
  // Seven warnings: one from the run_reg call above plus one for each of the six reg runs made by
  // registration.
  EXPECT_EQ(count_of(log.text(), "warning reg.exe warning: ERROR: Access is denied."), 7u);
  EXPECT_TRUE(fs::exists(package() / "AppxManifest.xml"));  // the other steps go on
}

TEST_F(ShellIntegration, MissingToolsAreLoggedAndTheRestIsWritten) {
  remove_stubs();
  fs::create_directories(sendto());
  // With an empty PATH, starting reg fails, and that failure comes back as an error status, not as
  // a warning.
  auto status = run_reg({"query", kFileKey});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Failed to run reg.exe: Program not found: reg");

  LogCapture log(log::SHELL_INTEGRATION);
  register_for(target_);
  EXPECT_NE(log.text().find("warning Failed to create SendTo shortcut: Program not found: powershell\n"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("warning Failed to spawn sparse package registration: Program not found: powershell\n"),
            std::string::npos);
  // The six reg runs fail to start, yet the log contains no reg.exe warning.
  EXPECT_EQ(log.text().find("reg.exe"), std::string::npos);  // a failed start of reg is not a warning
  EXPECT_TRUE(fs::exists(package() / "AppxManifest.xml"));
  EXPECT_TRUE(fs::exists(package() / "Assets" / "StoreLogo.png"));
  // With both tools missing, the query answers false.
  EXPECT_FALSE(is_shell_integration_registered());
}

TEST_F(ShellIntegration, FileInPlaceOfThePackageFolderSkipsOnlyThePackage) {
  fs::create_directories(package().parent_path());
  // A regular file at the package path makes creating the Assets folder fail. The test then checks
  // that the file is left untouched.
  write_text(package(), "in the way");
  fs::create_directories(sendto());
  LogCapture log(log::SHELL_INTEGRATION);
  register_for(target_);
  EXPECT_NE(log.text().find("warning Failed to create Package Assets dir: "), std::string::npos) << log.text();
  EXPECT_EQ(read_file(package()), "in the way");
  // Waits for seven runs: six reg runs plus the shortcut script. The package script never runs.
  EXPECT_EQ(calls_of("reg", 7).size(), 6u);
  auto run = scripts(7);
  ASSERT_EQ(run.size(), 1u);  // the shortcut, not the package
  EXPECT_EQ(run[0].rfind("$ws = New-Object", 0), 0u);
}

TEST_F(ShellIntegration, RegisteringAgainRewritesTheFiles) {
  register_for(target_);
  fs::path logo = package() / "Assets" / "Square44x44Logo.png";
  std::string original = read_file(logo);
  write_text(logo, "damaged");
  write_text(package() / "AppxManifest.xml", "damaged");
  register_for(target_);
  EXPECT_EQ(read_file(logo), original);
  EXPECT_EQ(read_file(package() / "AppxManifest.xml").rfind("<?xml", 0), 0u);
  // Fourteen runs: two registrations of six reg runs and one package script each. No SendTo folder
  // exists, so there are no shortcut runs.
  EXPECT_EQ(scripts(14).size(), 2u);  // the package is registered again
}

TEST_F(ShellIntegration, UnregisterRemovesKeysShortcutAndPackage) {
  fs::create_directories(sendto());
  register_for(target_);
  // The stub PowerShell creates no shortcut, so the test writes one itself for unregistering to
  // remove.
  write_text(sendto() / "Quillet.lnk", "shortcut");
  // Waits for all eight registration runs before the record is reset, so none of them lands among
  // the unregister runs.
  calls(8);
  fresh_calls();
  answer("reg", 1, "ERROR: The system was unable to find the specified registry key or value.\n");

  LogCapture log(log::SHELL_INTEGRATION);
  unregister_for(target_);
  // Three runs are expected: two reg deletes and one removal script.
  auto run = calls(3);
  std::vector<Args> reg;
  for (const auto& c : run) {
    if (c.program == "reg") reg.push_back(c.args);
  }
  EXPECT_EQ(reg, (std::vector<Args>{{"delete", kFileKey, "/f"}, {"delete", kFolderKey, "/f"}}));
  EXPECT_EQ(scripts(3), std::vector<std::string>{REMOVE_PACKAGE_SCRIPT});
  EXPECT_EQ(std::string(REMOVE_PACKAGE_SCRIPT),
            "Get-AppxPackage -Name 'Corvantel.Quillet' -ErrorAction SilentlyContinue | Remove-AppxPackage "
            "-ErrorAction SilentlyContinue");
  EXPECT_FALSE(fs::exists(sendto() / "Quillet.lnk"));
  // Only the shortcut and the Package folder go away; the folders that contain them remain.
  EXPECT_TRUE(fs::exists(sendto()));
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_TRUE(fs::exists(package().parent_path()));
  EXPECT_EQ(log.text().rfind("info Unregistering Windows Shell Integration\n", 0), 0u);
  // Both deletes get the answered failure, so each one logs a warning.
  EXPECT_EQ(count_of(log.text(), "warning reg.exe warning: ERROR: The system was unable"), 2u);

  // With nothing there and no tools at all, removal still completes quietly.
  remove_stubs();
  // Nothing is asserted here; the call must simply return without failing the test.
  unregister_for(target_);
}

TEST_F(ShellIntegration, QueryAsksTheFileVerbThenThePackage) {
  struct Case {
    // A nullopt leaves that program out of the empty bin folder, so it cannot be found.
    std::optional<int> reg_exit, powershell_exit;  // nullopt: the program is missing
    bool expected;
    size_t powershell_runs;
  };
  // Traced from the cases: when reg answers 0, the result is true and PowerShell is never asked.
  // Otherwise the PowerShell exit decides, and a missing PowerShell gives false with no run
  // recorded.
  const Case cases[] = {
      {0, 1, true, 0},           {0, std::nullopt, true, 0}, {1, 0, true, 1},
      {1, 1, false, 1},          {std::nullopt, 0, true, 1}, {std::nullopt, std::nullopt, false, 0},
      {1, std::nullopt, false, 0}, {2, 5, false, 1},
  };
  for (const auto& c : cases) {
    // bin stays on PATH from SetUp; emptying it means only the programs this case chooses can be
    // found.
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    fresh_calls();
    for (auto [name, exit] : {std::pair{"reg", c.reg_exit}, std::pair{"powershell", c.powershell_exit}}) {
      if (!exit) continue;
      write_text(bin_ / name, kStub);
      fs::permissions(bin_ / name, fs::perms::owner_all);
      answer(name, *exit);
    }
    LogCapture log(log::SHELL_INTEGRATION);
    EXPECT_EQ(is_shell_integration_registered(), c.expected)
        << c.reg_exit.value_or(-1) << " " << c.powershell_exit.value_or(-1);
    // The runs are read without waiting, so the expected counts rely on the query having finished
    // its runs before it returned.
    auto run = calls();
    if (c.reg_exit) {
      ASSERT_FALSE(run.empty());
      EXPECT_EQ(run[0].program, "reg");
      EXPECT_EQ(run[0].args, (Args{"query", kFileKey}));
    }
    std::vector<std::string> ps;
    for (const auto& r : run) {
      if (r.program == "powershell") ps.push_back(r.args.at(3));
    }
    EXPECT_EQ(ps.size(), c.powershell_runs);
    if (!ps.empty()) {
      EXPECT_EQ(ps[0], "if (Get-AppxPackage -Name 'Corvantel.Quillet') { exit 0 } else { exit 1 }");
    }
    // Even failed reg runs during the query leave the log empty.
    EXPECT_EQ(log.text(), "");  // the query logs nothing, not even reg's failures
  }
}

TEST(ShellIntegrationTarget, IsTheRunningProgramAndThePlatformFolders) {
  EnvGuard env;
  env.set("XDG_CONFIG_HOME", "/cfg");
  env.set("XDG_DATA_HOME", "/data");
  auto target = current_target();
  ASSERT_TRUE(target.ok());
  // The program path is compared with the /proc/self/exe link, and the two folders with the XDG
  // variables set above.
  EXPECT_EQ(target->exe, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(target->roaming, fs::path("/cfg"));
  EXPECT_EQ(target->local, fs::path("/data"));
}

}  // namespace
}  // namespace quillet::shell_integration
