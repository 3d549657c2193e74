#pragma once
// Showing a received file or folder in the desktop's file manager: a folder is
// opened, a file is shown selected in its folder. The file manager on the
// session bus is asked first; where none answers, the desktop's opener program
// opens the folder (the file's containing folder).

#include <string>

#include "common/result.h"
#include "platform/desktop/file_manager.h"

namespace quillet::windows {

// The error the pages look for when the path names nothing.
inline constexpr const char* FILE_NOT_FOUND = "FILE_NOT_FOUND";

// Shows PATH; FILE_NOT_FOUND when its metadata cannot be read (missing,
// unreachable, not a path at all), or the system's text when the opener cannot
// be started.
Status reveal_file(const std::string& path, platform::FileManager& file_manager);

}  // namespace quillet::windows
