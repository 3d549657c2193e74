/*
 * Registers and removes the shell integration in three independent parts. Registry verbs are
 * written through reg, a Send To shortcut is made by a detached PowerShell, and a package folder
 * is written to disk and then registered by another detached PowerShell. register_for and
 * unregister_for do the work for a Target; the argument-less commands build that Target from the
 * running program and the user's folders. Each part's failure is logged or ignored, so the
 * remaining parts still run.
 */
#include "shell_integration/shell_integration.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/process.h"
#include "shell_integration/package_logos.h"
#include "shell_integration/scripts.h"
#include "common/path_text.h"

namespace quillet::shell_integration {
namespace {

namespace fs = std::filesystem;

// Per-user class keys: * covers every file type and Directory every folder, each with a command
// subkey beneath it.
constexpr const char* FILE_VERB_KEY = R"(HKCU\Software\Classes\*\shell\Quillet)";
constexpr const char* FOLDER_VERB_KEY = R"(HKCU\Software\Classes\Directory\shell\Quillet)";
constexpr const char* VERB_TEXT = "Share with Quillet";

auto logger() { return log::get(log::SHELL_INTEGRATION); }

std::string text_of(const fs::path& path) { return lossy_utf8(path.native()); }

fs::path sendto_folder(const fs::path& roaming) { return roaming / "Microsoft" / "Windows" / "SendTo"; }
fs::path package_folder(const fs::path& local) { return local / "Quillet" / "Package"; }

// The script goes as one element of the argument vector, so -Command receives it whole.
Status run_powershell_detached(const std::string& script) {
  return platform::spawn_detached("powershell", {"-NoProfile", "-NonInteractive", "-Command", script});
}

// Writes BYTES as the whole file; the error is the system's text.
Status write_file(const fs::path& path, std::string_view bytes) {
  // Cleared first, so a failure that sets no errno reports "write failed" rather than a stale
  // code.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  // One check covers open, write and close, since the stream's failed state carries through each
  // step.
  if (!out) return fail(errno ? std::strerror(errno) : "write failed");
  return {};
}

void register_sendto(const Target& target) {
  // Skipped without a roaming folder or when SendTo is absent, so no folder is created for it.
  if (!target.roaming) return;
  fs::path folder = sendto_folder(*target.roaming);
  std::error_code ec;
  if (!fs::exists(folder, ec)) return;
  std::string script = fill(SENDTO_SHORTCUT_SCRIPT, {powershell_quoted_content(text_of(folder / "Quillet.lnk")),
                                                     powershell_quoted_content(target.exe)});
  // Only PowerShell's start is checked; whether the shortcut was made is not known here.
  if (auto started = run_powershell_detached(script); !started) {
    logger()->warn("Failed to create SendTo shortcut: {}", started.error());
  }
}

void register_package(const Target& target) {
  fs::path exe(target.exe);
  // Needs both a folder and a file name in the program path, for the external location and
  // Executable, plus a local folder.
  if (!exe.has_parent_path() || !exe.has_filename() || !target.local) return;
  fs::path package = package_folder(*target.local);
  fs::path assets = package / "Assets";
  std::error_code ec;
  fs::create_directories(assets, ec);
  if (ec) {
    logger()->warn("Failed to create Package Assets dir: {}", ec.message());
    return;
  }
  // Logo write failures are ignored; the manifest and registration go ahead regardless.
  for (const auto& logo : package_logos()) {
    std::string_view png(reinterpret_cast<const char*>(logo.png.data()), logo.png.size());
    (void)write_file(assets / logo.file_name, png);
  }
  fs::path manifest = package / "AppxManifest.xml";
  // Executable takes only the file name, while the folder goes to the script as the external
  // location.
  std::string xml = fill(APPX_MANIFEST_TEMPLATE, {xml_escaped(exe.filename().string())});
  if (auto written = write_file(manifest, xml); !written) {
    logger()->warn("Failed to write AppxManifest.xml: {}", written.error());
    return;
  }
  std::string script = fill(SPARSE_PACKAGE_SCRIPT, {powershell_quoted_content(text_of(manifest)),
                                                    powershell_quoted_content(exe.parent_path().string())});
  if (auto started = run_powershell_detached(script); !started) {
    logger()->warn("Failed to spawn sparse package registration: {}", started.error());
  }
}

}  // namespace

Result<Target> current_target() {
  std::error_code ec;
  // The running program's path comes from the link /proc/self/exe; a read error fails the whole
  // target.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Failed to get current exe path: " + ec.message());
  return Target{text_of(exe), platform::roaming_app_data_dir(), platform::local_app_data_dir()};
}

Status run_reg(const std::vector<std::string>& args) {
  auto ran = platform::run_program("reg", args);
  if (!ran) return fail("Failed to run reg.exe: " + ran.error());
  if (ran->exit_code != 0) logger()->warn("reg.exe warning: {}", lossy_utf8(ran->err));
  return {};
}

void register_for(const Target& target) {
  logger()->info("Registering Windows Shell Integration for: {}", target.exe);
  // The icon is the program's first icon (",0"). The command quotes both the path and %1, e.g.
  // "C:\a b\q.exe" "%1", so spaces survive.
  const std::string icon = target.exe + ",0";
  const std::string command = "\"" + target.exe + "\" \"%1\"";
  // Each key gets its default text, icon and command. Results are dropped, so one failing reg call
  // stops none of the rest.
  for (std::string key : {FILE_VERB_KEY, FOLDER_VERB_KEY}) {
    (void)run_reg({"add", key, "/ve", "/d", VERB_TEXT, "/f"});
    (void)run_reg({"add", key, "/v", "Icon", "/d", icon, "/f"});
    (void)run_reg({"add", key + "\\command", "/ve", "/d", command, "/f"});
  }
  // Send To and the package run after the verbs whether or not any reg call worked.
  register_sendto(target);
  register_package(target);
}

// The only failure is an unknown program path; the steps' own failures are logged.
Status register_shell_integration() {
  auto target = current_target();
  if (!target) return std::move(target).take_error();
  register_for(*target);
  return {};
}

void unregister_for(const Target& target) {
  logger()->info("Unregistering Windows Shell Integration");
  (void)run_reg({"delete", FILE_VERB_KEY, "/f"});
  (void)run_reg({"delete", FOLDER_VERB_KEY, "/f"});
  // One error code shared by the removal steps and never read, so a failed removal is silent.
  std::error_code ec;
  if (target.roaming) {
    fs::path shortcut = sendto_folder(*target.roaming) / "Quillet.lnk";
    if (fs::exists(shortcut, ec)) fs::remove(shortcut, ec);
  }
  (void)run_powershell_detached(REMOVE_PACKAGE_SCRIPT);
  if (target.local) {
    fs::path package = package_folder(*target.local);
    if (fs::exists(package, ec)) fs::remove_all(package, ec);
  }
}

void unregister_shell_integration() {
  // Removal needs no program path; the folders alone decide what is removed.
  unregister_for(Target{std::string(), platform::roaming_app_data_dir(), platform::local_app_data_dir()});
}

// Registered if the file verb key exists or the package check exits 0; a tool that fails to start
// counts as not registered. The folder key and the Send To shortcut are not checked.
bool is_shell_integration_registered() {
  auto verb = platform::run_program("reg", {"query", FILE_VERB_KEY});
  if (verb && verb->exit_code == 0) return true;
  auto package = platform::run_program("powershell", {"-NoProfile", "-NonInteractive", "-Command", PACKAGE_CHECK_SCRIPT});
  return package && package->exit_code == 0;
}

}  // namespace quillet::shell_integration
