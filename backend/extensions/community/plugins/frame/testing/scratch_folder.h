// Test support: scratch files in a folder of the test process's own. The folder is made at first
// use in the system's temporary folder and removed, with all it holds, when the process exits:
// two runs of the tests at once never share a file, and none is left behind.
#ifndef FRAME_TESTING_SCRATCH_FOLDER_H_
#define FRAME_TESTING_SCRATCH_FOLDER_H_

#include <string>
#include <string_view>

namespace frame_testing {

// Returns the path of the scratch file `name` (a file name, no folder) of this process; the file
// itself is the caller's to make. Throws when the folder cannot be made.
std::string scratch_path(std::string_view name);

}  // namespace frame_testing

#endif  // FRAME_TESTING_SCRATCH_FOLDER_H_
