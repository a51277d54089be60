// What only Linux has: the seccomp filter that confines the servers, close_range and /proc for
// closing inherited descriptors, poll for a non-blocking descriptor, and glibc's allocator
// settings.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
// glibc's processor features. The header is written in C, whose _Bool clang's C++ lacks (g++
// takes it as an extension), so for clang it is named bool while the header is read.
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define FRAME_HAS_GLIBC_CPU_FEATURES 1
#endif

#include "frame/platform.h"
#include "frame/platform_internal.h"
#include "frame/platform_posix_internal.h"

namespace frame {
namespace {

#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#else
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// A seccomp filter put together rule by rule. Each rule names a call and the tests of its
// arguments, so that every rule reads alone; the program ends in one allow and one kill, which
// every rule jumps to. The rules given before `by_number()` are tested first, one after another,
// in the order given: the calls of every request, which pay for each compare before theirs. The
// rest are found by a search over their numbers, a jump tree, so that a call is decided after a
// few compares. The kernel translates and compiles every instruction when it installs the
// program, and runs it for every call number to learn which calls it may allow without running
// it again, so a program with fewer instructions, and fewer on each call's path, starts sooner.
// A call that no rule names is killed.
class SyscallFilter {
 public:
  // A test of the low 32 bits of one argument: one of up to two values, or none of some bits.
  // The low half is all the kernel reads of the arguments tested here (descriptors, commands,
  // protections, process ids and signals are 32-bit in the kernel's own declarations).
  struct ArgumentTest {
    std::uint32_t argument;
    std::uint32_t values[2];
    std::uint32_t value_count;  // 0: the test is `forbidden_bits`
    std::uint32_t forbidden_bits;
  };
  static constexpr ArgumentTest one_of(std::uint32_t argument, std::uint32_t value) {
    return {argument, {value, 0}, 1, 0};
  }
  static constexpr ArgumentTest one_of(std::uint32_t argument, std::uint32_t first,
                                       std::uint32_t second) {
    return {argument, {first, second}, 2, 0};
  }
  static constexpr ArgumentTest none_of_bits(std::uint32_t argument, std::uint32_t bits) {
    return {argument, {0, 0}, 0, bits};
  }

  // Allows call `number` whatever its arguments.
  void allow(std::uint32_t number) { allow_if(number, {}); }

  // Allows call `number` when every test holds, and kills the process when one fails.
  void allow_if(std::uint32_t number, std::initializer_list<ArgumentTest> tests) {
    if (rule_count_ == kMostRules || tests.size() > kMostTests) std::abort();
    Rule& rule = rules_[rule_count_++];
    rule.number = number;
    for (const ArgumentTest& test : tests) rule.tests[rule.test_count++] = test;
  }

  // The rules given after this are found by their numbers, not in the order given.
  void by_number() { ordered_count_ = rule_count_; }

  // Puts the program together and installs it. Returns false when the kernel refuses it.
  bool install() {
    allow_ = new_label();
    kill_ = new_label();
    load(kArchOffset);
    jump(BPF_JEQ, kAuditArch, kNext, kill_);
    load(kNumberOffset);
    // A number above every rule's is killed at once: most numbers of the table, and the x32
    // calls, which share the architecture value and have bit 30 of their numbers set.
    std::uint32_t highest = 0;
    for (std::uint32_t k = 0; k < rule_count_; ++k) highest = std::max(highest, rules_[k].number);
    jump(BPF_JGT, highest, kill_, kNext);
    for (std::uint32_t k = 0; k < ordered_count_; ++k) add_rule(rules_[k], kNext);
    // The rest, sorted by number, as a tree of compares.
    Rule* const first = rules_ + ordered_count_;
    Rule* const end = rules_ + rule_count_;
    for (Rule* a = first; a != end; ++a)  // insertion sort: a dozen rules
      for (Rule* b = a; b != first && (b - 1)->number > b->number; --b) std::swap(*(b - 1), *b);
    add_tree(first, end);
    place(allow_);
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    place(kill_);
    add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    resolve_jumps();
    const sock_fprog program{static_cast<unsigned short>(size_), code_};
    // By default the kernel also turns on its speculative store bypass mitigation for a
    // filtered process, which slows every instruction stream of it; the servers hold no secret
    // that the mitigation would guard, so the filter asks for none. Kernels without the flag
    // get the plain call.
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &program) ==
        0)
      return true;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
  }

 private:
  static constexpr std::uint32_t kMostRules = 24;
  static constexpr std::uint32_t kMostTests = 3;
  struct Rule {
    std::uint32_t number = 0;
    ArgumentTest tests[kMostTests] = {};
    std::uint32_t test_count = 0;
  };
  // A subtree of this many rules or fewer is a row of compares.
  static constexpr std::ptrdiff_t kMostInARow = 2;

  static constexpr auto kArchOffset = static_cast<std::uint32_t>(offsetof(seccomp_data, arch));
  static constexpr auto kNumberOffset = static_cast<std::uint32_t>(offsetof(seccomp_data, nr));
  // The low half of the first argument (both architectures are little-endian).
  static constexpr auto kArgumentsOffset = static_cast<std::uint32_t>(offsetof(seccomp_data, args));

  // A place in the program that jumps name before it is reached; all jumps go forward.
  using Label = std::uint32_t;
  static constexpr Label kNext = ~Label{0};  // the instruction that follows the jump
  static constexpr std::uint32_t kUnplaced = ~std::uint32_t{0};

  // The number is in the accumulator when a rule starts. A call with another number goes on to
  // `miss`; the rule's tests load the arguments, and a failed one kills.
  void add_rule(const Rule& rule, Label miss) {
    if (rule.test_count == 0) {
      jump(BPF_JEQ, rule.number, allow_, miss);
      return;
    }
    const Label next_rule = miss == kNext ? new_label() : miss;
    jump(BPF_JEQ, rule.number, kNext, next_rule);
    for (std::uint32_t t = 0; t < rule.test_count; ++t) {
      const ArgumentTest& test = rule.tests[t];
      const Label passed = t + 1 == rule.test_count ? allow_ : kNext;
      load(kArgumentsOffset + 8 * test.argument);
      if (test.value_count == 0) {
        jump(BPF_JSET, test.forbidden_bits, kill_, passed);
        continue;
      }
      const Label next_test = passed == kNext ? new_label() : passed;
      for (std::uint32_t k = 0; k < test.value_count; ++k)
        jump(BPF_JEQ, test.values[k], next_test, k + 1 == test.value_count ? kill_ : kNext);
      if (passed == kNext) place(next_test);
    }
    if (miss == kNext) place(next_rule);
  }

  // A row of compares for a few rules, else a compare with the middle rule's number that sends
  // the calls below it to the left half and the rest to the right half. A number that no rule
  // of the row has is killed.
  void add_tree(const Rule* first, const Rule* end) {
    if (end - first <= kMostInARow) {
      for (const Rule* rule = first; rule != end; ++rule)
        add_rule(*rule, rule + 1 == end ? kill_ : kNext);
      return;
    }
    const Rule* middle = first + (end - first) / 2;
    const Label right = new_label();
    jump(BPF_JGE, middle->number, right, kNext);
    add_tree(first, middle);
    place(right);
    add_tree(middle, end);
  }

  Label new_label() {
    if (label_count_ == kMostLabels) std::abort();
    label_at_[label_count_] = kUnplaced;
    return label_count_++;
  }
  void place(Label label) { label_at_[label] = size_; }

  void load(std::uint32_t offset) { add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  // A compare of the accumulator with `value` that goes on to `if_true` or `if_false`.
  void jump(std::uint16_t operation, std::uint32_t value, Label if_true, Label if_false) {
    add(BPF_JUMP(BPF_JMP | operation | BPF_K, value, 0, 0), if_true, if_false);
  }
  // Adds `instruction`, whose jump goes to the labels given, if it is a jump.
  void add(sock_filter instruction, Label if_true = kNext, Label if_false = kNext) {
    if (size_ == kMostInstructions) std::abort();  // a rule too many for the arrays below
    targets_[size_][0] = if_true;
    targets_[size_][1] = if_false;
    code_[size_++] = instruction;
  }
  // Turns the jumps' labels into offsets, now that every label has its place.
  void resolve_jumps() {
    for (std::uint32_t at = 0; at < size_; ++at) {
      std::uint8_t* offsets[2] = {&code_[at].jt, &code_[at].jf};
      for (int branch = 0; branch < 2; ++branch) {
        const Label label = targets_[at][branch];
        if (label == kNext) continue;
        const std::uint32_t target = label_at_[label];
        if (target == kUnplaced || target <= at || target - at - 1 > 255) std::abort();
        *offsets[branch] = static_cast<std::uint8_t>(target - at - 1);
      }
    }
  }

  static constexpr std::uint32_t kMostInstructions = 128;
  static constexpr std::uint32_t kMostLabels = 64;
  Rule rules_[kMostRules];
  std::uint32_t rule_count_ = 0;
  std::uint32_t ordered_count_ = 0;
  sock_filter code_[kMostInstructions];
  Label targets_[kMostInstructions][2];  // a jump's labels, kNext where it goes on
  std::uint32_t size_ = 0;
  std::uint32_t label_at_[kMostLabels];
  std::uint32_t label_count_ = 0;
  Label allow_ = kNext;
  Label kill_ = kNext;
};

// Closes every descriptor from 3 up: whatever a host leaked into the process without
// close-on-exec goes before the filter, which could not tell a leaked descriptor from a
// wanted one by its number alone if any were kept.
void close_inherited_descriptors() {
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
  // Kernels before 5.9 lack close_range: the open descriptors are listed in /proc, or, without
  // /proc, every number below the descriptor limit is closed.
  if (internal::close_listed_descriptors("/proc/self/fd")) return;
  internal::close_descriptors_up_to_limit();
}
#endif

}  // namespace

bool confine_process() {
#if defined(__x86_64__) || defined(__aarch64__)
  close_inherited_descriptors();
  using Filter = SyscallFilter;
  Filter filter;
  // What the loop calls, found with strace over the transcripts, the fault tests and a soak,
  // the most frequent first: every request's reply is a write, while one read takes in many
  // pipelined requests. Standard input is only read, standard output and error only written.
  filter.allow_if(__NR_write, {Filter::one_of(0, STDOUT_FILENO, STDERR_FILENO)});
  filter.allow_if(__NR_read, {Filter::one_of(0, STDIN_FILENO)});
  filter.allow_if(__NR_writev, {Filter::one_of(0, STDOUT_FILENO, STDERR_FILENO)});
  // The rest, found by number.
  filter.by_number();
  // The wait on a non-blocking pipe, for one descriptor. Which descriptor stands in memory,
  // where the filter cannot look; with every descriptor from 3 up closed and no call left that
  // makes one, only 0, 1 and 2 can be waited on.
#if defined(__x86_64__)
  filter.allow_if(__NR_poll, {Filter::one_of(1, 1)});
#else
  filter.allow_if(__NR_ppoll, {Filter::one_of(1, 1)});  // arm64 has no poll
#endif
  // A wait that a stop signal interrupts is resumed by the kernel through this call once the
  // process continues (x86-64's poll does so; a call restarted as itself comes back as itself).
  // It can only continue the interrupted call.
  filter.allow(__NR_restart_syscall);
  // Whether standard output is open at all, asked after a write fails with EBADF.
  filter.allow_if(__NR_fcntl, {Filter::one_of(0, STDOUT_FILENO), Filter::one_of(1, F_GETFD)});
  // The C library's memory management, as strace shows it over the transcripts, the fault tests,
  // memory running out and a soak: private anonymous mappings (descriptor -1) that are never
  // executable; mprotect is not allowed, so no mapping becomes executable later either. madvise
  // is never called (glibc's allocator calls it only for the arenas of other threads, and for
  // huge pages when GLIBC_TUNABLES asks for them) and stays out.
  filter.allow_if(__NR_mmap, {Filter::one_of(3, MAP_PRIVATE | MAP_ANONYMOUS),
                              Filter::one_of(4, 0xFFFFFFFFu), Filter::none_of_bits(2, PROT_EXEC)});
  filter.allow(__NR_munmap);
  filter.allow(__NR_mremap);
  filter.allow(__NR_brk);
  // abort(), behind a failed assertion or an uncaught exception, unblocks SIGABRT and sends it
  // to the process itself; allowed, so that such an end shows as the abort it is.
  filter.allow(__NR_rt_sigprocmask);
  filter.allow(__NR_getpid);
  filter.allow(__NR_gettid);
  filter.allow_if(__NR_tgkill, {Filter::one_of(0, static_cast<std::uint32_t>(getpid())),
                                Filter::one_of(2, SIGABRT)});
  filter.allow(__NR_exit_group);
  // No signal handler is ever installed, so rt_sigreturn is not needed and stays out.

  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return filter.install();
#else
  return false;
#endif
}

void internal::wait_until_ready(int fd, bool for_writing) {
  pollfd entry{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

#if defined(__x86_64__)
std::optional<bool> internal::avx2_as_the_c_library_found() {
#if defined(FRAME_HAS_GLIBC_CPU_FEATURES)
  // "Active": the processor has it and the system saves the YMM registers.
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
  return std::nullopt;
#endif
}
#endif

void internal::return_large_blocks_early() {
#if defined(__GLIBC__)
  // Blocks this large or larger get mappings of their own, returned to the system when freed.
  // Setting it also stops glibc from raising the threshold after a large block is freed, which
  // would leave the next large line's memory on the heap for the rest of the run.
  constexpr int kOwnMappingThreshold = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingThreshold);
#endif
}

}  // namespace frame
