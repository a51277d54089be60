// Confines itself as the servers do, then opens a file, which the filter must answer by killing
// the process with SIGSYS. Exits 77 when the kernel refused the filter, 1 when the open survived.
#include <fcntl.h>

#include "frame/platform.h"

int main() {
  if (!frame::confine_process()) return 77;
  open("/dev/null", O_RDONLY);
  return 1;
}
