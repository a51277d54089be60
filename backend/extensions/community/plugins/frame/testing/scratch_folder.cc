/*
 * Hands out paths inside one folder, held by a function-local static whose destructor deletes it
 * at normal exit.
 */
#include "frame/testing/scratch_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace frame_testing {
namespace {

class ScratchFolder {
 public:
  ScratchFolder() : owner_(getpid()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/plugins-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, so afterwards `pattern` holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a scratch folder from " + pattern);
    path_ = pattern;
  }

  // A forked child that exits normally runs this too; only the process that made the folder
  // removes it.
  ~ScratchFolder() {
    if (getpid() != owner_) return;
    // With an error code remove_all reports a failed deletion there instead of throwing, which in
    // a destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};

}  // namespace

std::string scratch_path(std::string_view name) {
  // If the constructor throws, the static stays uninitialized and the next call tries again.
  static const ScratchFolder folder;
  return folder.path() + "/" + std::string(name);
}

}  // namespace frame_testing
