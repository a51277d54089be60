#include "frame/cpu_features.h"

#if defined(__x86_64__)
// glibc's own header; other C libraries have none. It is written in C, whose _Bool clang's C++
// lacks (g++ takes it as an extension), so it is named bool for clang here.
#if __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define FRAME_HAS_GLIBC_CPU_FEATURES 1
#else
#include <cpuid.h>
#endif
#endif

namespace frame {

#if defined(__x86_64__)
bool has_avx2() {
  // Asked once: the answer cannot change while the program runs.
  static const bool supported = [] {
#if defined(FRAME_HAS_GLIBC_CPU_FEATURES)
    // The C library asked the processor and the kernel before main, and keeps the answers;
    // "active" means the system also saves the YMM registers. Asking the processor again would
    // trap to the hypervisor once per cpuid on a virtual machine, in every run's first long line.
    return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
    // Read from cpuid itself rather than the compiler's processor model, which not every
    // runtime library provides.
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
#endif
  }();
  return supported;
}
#endif

}  // namespace frame
