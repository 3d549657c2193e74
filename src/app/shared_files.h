#pragma once
// Paths to share given on the command line. The first start keeps its paths
// until the main page first asks for them; a later start hands its arguments to
// the running instance. The page may not listen before it has asked, so a later
// start's paths join the kept ones until then, and are announced with
// `shared-files-received` afterwards: each reaches the page exactly once.

#include <filesystem>
#include <string>
#include <vector>

#include "core/shared_state.h"

namespace quillet::core {

// The paths waiting for the page's first request, in argument order (this
// start's own first, then each later start's as it came), and whether that
// request has been made.
struct InitialSharedFiles {
  std::vector<std::string> paths;
  bool asked = false;
};
using SharedPaths = Guarded<InitialSharedFiles>;
SharedPaths init_initial_shared_files();
inline Lazy<SharedPaths> INITIAL_SHARED_FILES{init_initial_shared_files};

// The argument rule: skip the first argument (the program's path); keep every
// further argument that is not empty, does not begin with "-", is valid UTF-8
// and names an existing file or folder (links followed), in order, repeats
// included. A relative argument counts against BASE, the working folder of the
// start that gave it (a later start's, not this process's), and is kept as an
// absolute path, so that it never depends on the folder this process runs in;
// an absolute one is kept exactly as given. With an empty or relative BASE a
// relative argument cannot be placed and is dropped.
std::vector<std::string> file_args(const std::vector<std::string>& args,
                                   const std::filesystem::path& base);
// This start's own arguments, BASE being its current folder at start.
std::vector<std::string> startup_file_args(int argc, char** argv,
                                           const std::filesystem::path& base);
// A later start's arguments, BASE being the working folder it handed over.
std::vector<std::string> second_instance_file_args(const std::vector<std::string>& args,
                                                   const std::filesystem::path& base);

// Start-up: keeps the paths of this start (only when there are some) ahead of
// any a later start handed over, and logs their number.
void keep_initial_shared_files(std::vector<std::string> paths,
                               SharedPaths& held = *INITIAL_SHARED_FILES);

// Hands the kept paths out once: the first call answers them, later calls an
// empty list.
std::vector<std::string> get_initial_shared_files(SharedPaths& held = *INITIAL_SHARED_FILES);

// A later start's paths: kept for the page's first request while it has not
// been made (true). Once it has, the page listens (it subscribes in the same
// step as it asks, before the request reaches this side), and the caller
// announces them (false).
bool keep_until_first_request(const std::vector<std::string>& paths,
                              SharedPaths& held = *INITIAL_SHARED_FILES);

}  // namespace quillet::core
