#pragma once
// Paths to share given on the command line. The first start keeps its paths
// until the front end first asks for them; a later start hands its arguments to
// the running instance, which announces them with `shared-files-received`.

#include <string>
#include <vector>

#include "core/shared_state.h"

namespace quillet::core {

// The paths of the first start, in argument order; emptied by its first reader.
using SharedPaths = Guarded<std::vector<std::string>>;
SharedPaths init_initial_shared_files();
inline Lazy<SharedPaths> INITIAL_SHARED_FILES{init_initial_shared_files};

// The argument rule: skip the first argument (the program's path); keep every
// further argument that does not begin with "-", is valid UTF-8 and names an
// existing file or folder (links followed, relative to the current folder), in
// order, repeats included.
std::vector<std::string> file_args(const std::vector<std::string>& args);
std::vector<std::string> startup_file_args(int argc, char** argv);
std::vector<std::string> second_instance_file_args(const std::vector<std::string>& args);

// Start-up: keeps the paths of this start (only when there are some) and logs
// their number.
void keep_initial_shared_files(std::vector<std::string> paths);

// Hands the kept paths out once: the first call answers them, later calls an
// empty list.
std::vector<std::string> get_initial_shared_files();

}  // namespace quillet::core
