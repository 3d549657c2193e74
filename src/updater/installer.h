#pragma once
// Fetching the installer of an offered release and starting it.
//
// The program runs what it downloads, so the downloads are guarded: only https
// addresses (certificates verified), only answers with a 2xx status, the body
// must be as long as the answer declares, the file name taken from the answer
// or the address is reduced to one plain name, files are kept in a private
// folder of the temporary folder, and only an installer that this run of the
// program downloaded is ever started. A download that cannot start because the
// HTTPS library is not there fails with the loader's text (curl_library.h),
// not with the network error.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/shell/shell.h"

namespace quillet::updater {

// The name the answer or the address gives the installer: the filename= piece
// of a plain-ASCII Content-Disposition, else the address's last part without
// its query, else "update.exe".
std::string installer_file_name(const std::optional<std::string>& content_disposition,
                                 std::string_view url);

// NAME when it is one plain file name; otherwise "update.exe". A name that is
// empty, ".", "..", holds a separator, a drive or a NUL never leaves the folder.
std::string safe_file_name(std::string_view name);

// The private folder installers are saved in: created with mode 0700 under the
// temporary folder, refused when it is a link or belongs to another user.
Result<std::filesystem::path> installer_folder();

// downloadUpdate: the whole body in memory, then saved. Answers the saved path.
Result<std::string> download_installer(const std::string& url);

// downloadUpdateProgress: the body streamed into the file, PROGRESS called with
// the whole percentage after every piece; an error it returns ends the download.
Result<std::string> download_installer_with_progress(
    const std::string& url, const std::function<Status(uint64_t percent)>& progress);

// installUpdate: starts the installer by its type, then ends the application
// with exit code 0 three seconds later (EXIT is called on a thread of its own
// that is never joined, so it uses nothing static destructors take down).
Status install_update(const std::string& installer_path, const std::string& file_type,
                      std::function<void()> exit);

// silentUpdate: the check, then for a forced update the download and the start.
Status silent_update(std::function<void()> exit);

// Forgets the installers downloaded so far (tests).
void forget_downloads_for_testing();

}  // namespace quillet::updater
