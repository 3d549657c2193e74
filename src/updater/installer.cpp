/*
 * Downloads an installer over HTTPS into a per-user private temporary folder and starts it
 * according to its type. Both download paths name the file from the answer's Content-Disposition
 * or from the address and reduce it with safe_file_name. Each removes the path from the in-memory
 * downloads set before creating the file and adds it back only after the whole body is written.
 * install_update requires the path to be in that set, launches the installer, and ends the program
 * from a detached thread. silent_update chains check_for_update, download_installer and
 * install_update.
 */
#include "updater/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "updater/http.h"
#include "updater/stdout_line.h"
#include "updater/update_check.h"

namespace quillet::updater {
namespace {

namespace fs = std::filesystem;

// The same text covers a non-https address, a failed request and a non-2xx status, so the caller
// cannot tell them apart.
constexpr const char* kNetworkError =
    "Download failed due to network connection loss or server error.";

// The installers this run saved, by path: the only ones installUpdate starts.
std::mutex downloads_mutex;
// Every access below takes downloads_mutex.
std::set<std::string> downloads;

void remember_download(const std::string& path) {
  std::lock_guard lock(downloads_mutex);
  downloads.insert(path);
}

// Called before a file is created or replaced: until its download completes it
// is no installer, even when an earlier download had saved a whole one there.
void forget_download(const std::string& path) {
  std::lock_guard lock(downloads_mutex);
  downloads.erase(path);
}

bool was_downloaded(const std::string& path) {
  std::lock_guard lock(downloads_mutex);
  return downloads.count(path) > 0;
}

std::string system_error(int error) { return std::strerror(error); }

// The destination of an answer: its checked name inside the private folder.
Result<fs::path> destination(const http::Head& head, const std::string& url) {
  // Fails before any name is read when the folder cannot be made private. The name goes through
  // safe_file_name, so it cannot point outside the folder.
  auto folder = installer_folder();
  if (!folder) return std::move(folder).take_error();
  return *folder / safe_file_name(installer_file_name(head.header("content-disposition"), url));
}

// Writes all of DATA, repeating interrupted writes.
Status write_all(int fd, std::string_view data) {
  // A short write resumes from where it stopped. A write of zero bytes fails instead of looping
  // forever.
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(system_error(errno));
    if (written == 0) return fail("failed to write whole buffer");
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Creates or replaces the file, never following a link planted in its place.
Result<int> create_file(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and O_TRUNC
  // drops an earlier file of that name. Mode 0700 applies only when the file is new and lets the
  // owner run it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(system_error(errno));
  return fd;
}

Status check_status(const http::Head& head) {
  // Redirects have already been followed by the client, so anything outside 200 to 299 here is a
  // final failure.
  if (head.status < 200 || head.status > 299) return fail(kNetworkError);
  return {};
}

// For example, 512 of 2048 bytes gives 25.0 and so 25. With a total of 0, 0/0 gives 0 and any
// bytes give the largest value. More bytes than declared give more than 100.
uint64_t percent_of(uint64_t received, uint64_t total) {
  double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  if (!(percent > 0)) return 0;  // negative or undefined (0/0)
  if (percent >= static_cast<double>(std::numeric_limits<uint64_t>::max())) {
    return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(percent);
}

// Starts the installer detached and returns without waiting. Each type has its own launcher and
// arguments, and only "basic" replaces spawn's error with its own text.
Status start_installer(const std::string& path, const std::string& type) {
  auto spawn = [](const std::string& program, const std::vector<std::string>& args) {
    return platform::spawn_detached(program, args);
  };
  if (type == "msi") return spawn("msiexec", {"/i", path, "/quiet", "/norestart"});
  if (type == "exe" || type == "nsis") return spawn(path, {"/S", "/R"});
  if (type == "inno") return spawn(path, {"/VERYSILENT"});
  if (type == "basic") {
    if (!spawn(path, {})) return fail("Failed to launch basic installer");
    return {};
  }
  if (type == "deb") return spawn("pkexec", {"dpkg", "-i", path});
  if (type == "pkg") return spawn("installer", {"-pkg", path, "-target", "/"});
  if (type == "dmg" || type == "app") return spawn("open", {path});
  if (type == "AppImage") {
    (void)platform::run_program("chmod", {"+x", path});  // its outcome does not matter
    return spawn(path, {});
  }
  return fail("Unknown installer type: " + type);
}

// Lists the same types start_installer handles, so install_update can refuse an unknown type
// before it checks the path or starts anything.
bool known_type(const std::string& type) {
  static const std::set<std::string> types = {"msi", "exe", "nsis", "inno", "basic",
                                              "deb", "pkg", "dmg",  "app",  "AppImage"};
  return types.count(type) > 0;
}

}  // namespace

// For example, 'attachment; filename="setup.msi"' splits at ';' into "attachment" and
// 'filename="setup.msi"', and the quotes are stripped to give setup.msi. Only the first filename=
// piece counts, and it is matched case-sensitively. A header with any character other than
// printable ASCII or tab is ignored, and the address is used instead.
std::string installer_file_name(const std::optional<std::string>& content_disposition,
                                std::string_view url) {
  if (content_disposition) {
    const std::string& value = *content_disposition;
    bool plain = std::all_of(value.begin(), value.end(), [](char c) {
      return c == '\t' || (c >= ' ' && c <= '~');
    });
    if (plain) {
      size_t start = 0;
      // Using <= lets the empty piece after a trailing ';' be examined; start = end + 1 then
      // passes the size and ends the loop.
      while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        std::string_view piece(value.data() + start, end - start);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        if (piece.size() >= 9 && piece.substr(0, 9) == "filename=") {
          std::string_view name = piece.substr(9);
          while (!name.empty() && name.front() == '"') name.remove_prefix(1);
          while (!name.empty() && name.back() == '"') name.remove_suffix(1);
          return std::string(name);
        }
        start = end + 1;
      }
    }
  }
  size_t slash = url.rfind('/');
  std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  last = last.substr(0, last.find('?'));
  if (last.empty()) return "update.exe";
  return std::string(last);
}

std::string safe_file_name(std::string_view name) {
  // The four-character view keeps the NUL in the set of refused characters, which a plain string
  // literal would cut off.
  bool plain = !name.empty() && name != "." && name != ".." &&
               name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
  return plain ? std::string(name) : "update.exe";
}

Result<fs::path> installer_folder() {
  // The user id in the name keeps users apart; uid 1000 gives quillet-updates-1000.
  fs::path folder = platform::temp_dir() / ("quillet-updates-" + std::to_string(::getuid()));
  // An existing entry is accepted here and checked next.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_error(errno));
  struct stat info {};
  // lstat does not follow a link, so a link in the folder's place fails the directory test.
  if (::lstat(folder.c_str(), &info) != 0) return fail(system_error(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return fail(folder.string() + " is not a private folder of this user");
  }
  // Only modes other than 0700 are changed; 0755, for example, becomes 0700.
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail(system_error(errno));
  }
  return folder;
}

// The status is checked in on_head, which stops the transfer before any body is kept. The file is
// created only after the whole body has arrived, so a failed request creates no file.
Result<std::string> download_installer(const std::string& url) {
  if (!http::is_https(url)) return fail(kNetworkError);
  http::Head head;
  std::string body;
  http::Stream stream;
  stream.on_head = [&](const http::Head& h) -> Status {
    head = h;
    return check_status(h);
  };
  stream.on_piece = [&](std::string_view piece) -> Status {
    body.append(piece);
    return {};
  };
  if (auto error = http::get(url, stream)) {
    // Without the library nothing was sent: that is said as it is.
    if (error->kind == http::StreamFailure::Library) return fail(error->message);
    return fail(kNetworkError);
  }

  auto path = destination(head, url);
  if (!path) return fail("Failed to save installer: " + path.error());
  // Removed before truncation, so a failed write leaves this path unstartable, even if an earlier
  // download had saved a whole installer there.
  forget_download(path->string());
  auto fd = create_file(*path);
  if (!fd) return fail("Failed to save installer: " + fd.error());
  Status written = write_all(*fd, body);
  ::close(*fd);
  if (!written) return fail("Failed to save installer: " + written.error());
  remember_download(path->string());
  return path->string();
}

Result<std::string> download_installer_with_progress(
    const std::string& url, const std::function<Status(uint64_t percent)>& progress) {
  if (!http::is_https(url)) return fail(kNetworkError);
  std::optional<fs::path> path;
  int fd = -1;
  uint64_t total = 0;
  uint64_t received = 0;
  http::Stream stream;
  // The file is created only for a 2xx head with a numeric Content-Length, so each piece can be
  // written as it arrives. path and fd stay unset when any check fails.
  stream.on_head = [&](const http::Head& head) -> Status {
    if (Status ok = check_status(head); !ok) return ok;
    auto length = head.header("content-length");
    unsigned long long declared = 0;
    // A value that does not begin with a number counts as missing.
    if (!length || std::sscanf(length->c_str(), "%llu", &declared) != 1) {
      return fail("Server didn't send content length");
    }
    total = declared;
    auto where = destination(head, url);
    if (!where) return fail("Failed to create installer file: " + where.error());
    forget_download(where->string());
    auto created = create_file(*where);
    if (!created) return fail("Failed to create installer file: " + created.error());
    path = *where;
    fd = *created;
    return {};
  };
  stream.on_piece = [&](std::string_view piece) -> Status {
    if (Status written = write_all(fd, piece); !written) {
      return fail("Failed writing installer data: " + written.error());
    }
    received += piece.size();
    // An error returned by PROGRESS comes back from get as a Handler failure carrying its text,
    // and it ends the download.
    return progress(percent_of(received, total));
  };
  auto error = http::get(url, stream);
  // Closed on every outcome. A partly written file stays on disk but is never remembered, so
  // install_update refuses it.
  if (fd >= 0) ::close(fd);
  if (error) {
    switch (error->kind) {
      case http::StreamFailure::Library:  // nothing was sent: said as it is
      case http::StreamFailure::Handler: return fail(error->message);
      case http::StreamFailure::Body: return fail("Connection interrupted during download.");
      case http::StreamFailure::Request: return fail(kNetworkError);
    }
  }
  // A body shorter than declared is an interrupted download, never an installer.
  if (received != total) return fail("Connection interrupted during download.");
  // Reached only when get succeeded, which means on_head created the file and set path, and the
  // received bytes equal Content-Length.
  remember_download(path->string());
  return path->string();
}

Status install_update(const std::string& installer_path, const std::string& file_type,
                      std::function<void()> exit) {
  print_line("Installer Type: " + file_type);
  // The type is checked before the path, so an unknown type fails even for a downloaded file.
  if (!known_type(file_type)) return fail("Unknown installer type: " + file_type);
  if (!was_downloaded(installer_path)) {
    return fail("Refusing to start an installer that was not downloaded by this program: " +
                installer_path);
  }
  // A failed start returns its error and leaves the program running.
  if (Status started = start_installer(installer_path, file_type); !started) return started;
  // The installer replaces the program: it ends three seconds after the start.
  std::thread([exit = std::move(exit)] {
    // The thread owns EXIT, moved into it, because this call returns at once.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    exit();
  }).detach();
  return {};
}

Status silent_update(std::function<void()> exit) {
  // The check gives an error, an empty answer that is printed as a failed check and returned as
  // success, or an offered update.
  auto checked = check_for_update();
  if (!checked) return std::move(checked).take_error();
  if (!*checked) {
    print_line("Check update failed");
    return {};
  }
  const records::UpdateInfo& update = **checked;
  // Only a forced update is downloaded and started; otherwise the version is printed and nothing
  // else happens.
  if (!update.is_force_update) {
    print_line("No force update available for version " + update.version);
    return {};
  }
  auto saved = download_installer(update.download_url);
  if (!saved) return std::move(saved).take_error();
  return install_update(*saved, update.file_type, std::move(exit));
}

// Afterwards install_update refuses every earlier file until it is downloaded again.
void forget_downloads_for_testing() {
  std::lock_guard lock(downloads_mutex);
  downloads.clear();
}

}  // namespace quillet::updater
