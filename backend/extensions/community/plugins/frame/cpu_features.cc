#include "frame/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>

#include <optional>

#include "frame/platform_internal.h"
#endif

namespace frame {

#if defined(__x86_64__)
bool has_avx2() {
  // Asked once: the answer cannot change while the program runs. The C library's answer where
  // it keeps one: asking the processor again costs a trap to the hypervisor for each cpuid on a
  // virtual machine, in every run's first long line.
  static const bool supported = [] {
    const std::optional<bool> found = internal::avx2_as_the_c_library_found();
    return found ? *found : internal::avx2_by_cpuid();
  }();
  return supported;
}

// Read from cpuid itself rather than the compiler's processor model, which not every runtime
// library provides.
bool internal::avx2_by_cpuid() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  constexpr unsigned kWanted = bit_OSXSAVE | bit_AVX | bit_POPCNT;
  if ((c & kWanted) != kWanted) return false;
  // The processor having AVX is not enough: the system must also save the YMM registers on a
  // switch (XCR0 bits 1 and 2, the SSE and AVX states), or their upper halves would be lost.
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6) != 0x6) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_AVX2) != 0;
}
#endif

}  // namespace frame
