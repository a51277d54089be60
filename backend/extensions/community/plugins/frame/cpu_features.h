// What the processor running the program offers beyond its architecture's baseline, for the code
// that picks a wide form of a hot loop at run time.
#ifndef FRAME_CPU_FEATURES_H_
#define FRAME_CPU_FEATURES_H_

namespace frame {

#if defined(__x86_64__)
// Whether this processor, and the kernel's saving of its registers, support AVX2. Every such
// processor also has POPCNT, which the AVX2 forms use freely.
bool has_avx2();

namespace internal {
// The processor's own answer, asked with cpuid and xgetbv on every call: what has_avx2 gives
// where the C library keeps no answer of its own.
bool avx2_by_cpuid();
}  // namespace internal
#endif

}  // namespace frame

#endif  // FRAME_CPU_FEATURES_H_
