#include "frame/processor.h"

namespace frame {

#if defined(__x86_64__)
bool has_avx2() {
  // Asked once: the answer cannot change while the program runs.
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
  }();
  return supported;
}
#endif

}  // namespace frame
