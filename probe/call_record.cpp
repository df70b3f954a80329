// What call_record.h declares: the thread's record, and the call of the
// module that measures the stack on 32-bit x86, checks the preserved
// registers on x86-64 and reads the floating-point environment around it.
// C headers only.
#include "call_record.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORAX_PROBE_STACK_CHECK 1
// Calls procedure with arguments[0] to [6] pushed on the stack, last first,
// as a host's call does, with ebx, esi, edi and ebp set from the low words
// of set[] (in the order of saved_register_name); writes what they hold on
// return to the low words of got[], then the flags register to
// got[SAVED_WORDS], clears the direction flag and returns how many bytes
// of the stack the procedure removed. The stack pointer is 16-byte aligned
// at the call (as the System V ABI asks; Windows asks 4). While the
// procedure runs, every register that it must preserve holds a value of
// the call's, and on return the stack pointer is wherever the procedure
// left it: the routine finds its frame again through a slot of the
// thread's own, written before the call and read after it without
// touching the stack (on Windows the TLS slot velmorax_probe_frame_slot,
// in the thread's TEB at 0xE10, where TlsSetValue keeps the first 64
// slots; on Linux a thread_local variable of the program's). The bytes
// removed are the stack pointer on return less the one at the call,
// whatever the procedure did; the stack pointer is then restored from the
// frame, and nothing is pushed before, so that a procedure that removed
// too much overwrites nothing of this routine's.
extern "C" int32_t velmorax_probe_call_guarded(velmorax_procedure procedure,
                                               const void *const arguments[7], const uint64_t *set,
                                               uint64_t *got);
#define VELMORAX_PROBE_TEXT(x) #x
#define VELMORAX_PROBE_SYMBOL(prefix, name) VELMORAX_PROBE_TEXT(prefix) #name
#if defined(_WIN32)
extern "C" {
DWORD velmorax_probe_frame_slot = TLS_OUT_OF_INDEXES;
}
#define VELMORAX_PROBE_FRAME_SLOT \
  "  movl " VELMORAX_PROBE_SYMBOL(__USER_LABEL_PREFIX__, velmorax_probe_frame_slot) ", %ecx\n"
#define VELMORAX_PROBE_KEEP_FRAME VELMORAX_PROBE_FRAME_SLOT "  movl %ebp, %fs:0xE10(,%ecx,4)\n"
#define VELMORAX_PROBE_FIND_FRAME VELMORAX_PROBE_FRAME_SLOT "  movl %fs:0xE10(,%ecx,4), %eax\n"
// Whether the slot was had (set_thread_record() takes it): where not, which
// no process has been seen to do, calls are made without the checks.
static bool frame_slot_taken() { return velmorax_probe_frame_slot != TLS_OUT_OF_INDEXES; }
#else
extern "C" {
thread_local void *velmorax_probe_frame = nullptr;
}
static bool frame_slot_taken() { return true; }
#define VELMORAX_PROBE_KEEP_FRAME "  movl %ebp, %gs:velmorax_probe_frame@ntpoff\n"
#define VELMORAX_PROBE_FIND_FRAME "  movl %gs:velmorax_probe_frame@ntpoff, %eax\n"
#endif
// The frame: the caller's ebp at 0(%ebp), its ebx, esi and edi at -4, -8
// and -12, the stack pointer at the call at -16; the arguments at 8
// (procedure), 12 (arguments), 16 (set) and 20 (got).
__asm__(".text\n"
        ".globl " VELMORAX_PROBE_SYMBOL(__USER_LABEL_PREFIX__, velmorax_probe_call_guarded) "\n"
        VELMORAX_PROBE_SYMBOL(__USER_LABEL_PREFIX__, velmorax_probe_call_guarded) ":\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %ebx\n"
        "  pushl %esi\n"
        "  pushl %edi\n"
        "  subl $4, %esp\n"
        VELMORAX_PROBE_KEEP_FRAME
        "  andl $-16, %esp\n"
        "  subl $4, %esp\n"
        "  movl 12(%ebp), %eax\n"
        "  pushl 24(%eax)\n"
        "  pushl 20(%eax)\n"
        "  pushl 16(%eax)\n"
        "  pushl 12(%eax)\n"
        "  pushl 8(%eax)\n"
        "  pushl 4(%eax)\n"
        "  pushl 0(%eax)\n"
        "  movl %esp, -16(%ebp)\n"
        "  movl 8(%ebp), %eax\n"
        "  movl 16(%ebp), %ecx\n"
        "  movl 0(%ecx), %ebx\n"
        "  movl 8(%ecx), %esi\n"
        "  movl 16(%ecx), %edi\n"
        "  movl 24(%ecx), %ebp\n"
        "  call *%eax\n"
        "  movl %esp, %edx\n"
        VELMORAX_PROBE_FIND_FRAME
        "  movl 20(%eax), %ecx\n"
        "  movl %ebx, 0(%ecx)\n"
        "  movl %esi, 8(%ecx)\n"
        "  movl %edi, 16(%ecx)\n"
        "  movl %ebp, 24(%ecx)\n"
        "  subl -16(%eax), %edx\n"
        "  leal -12(%eax), %esp\n"
        "  pushfl\n"
        "  popl 32(%ecx)\n"
        "  cld\n"
        "  movl %edx, %eax\n"
        "  popl %edi\n"
        "  popl %esi\n"
        "  popl %ebx\n"
        "  popl %ebp\n"
        "  ret\n");
#endif

#if defined(VELMORAX_PROBE_REGISTER_CHECK) && defined(__x86_64__)
// Calls procedure with arguments[0] to [6] as the platform's convention
// passes them, with the preserved registers set from set[] (in the order
// of saved_register_name), and writes what they hold on return to got[],
// then the flags register to got[SAVED_WORDS]. The routine keeps the
// caller's own values of those registers on its stack, restores them and
// clears the direction flag before it returns.
extern "C" void velmorax_probe_call_guarded(velmorax_procedure procedure,
                                            const void *const arguments[7], const uint64_t *set,
                                            uint64_t *got);
#if defined(_WIN32)
// Win64: the procedure's four first arguments in rcx, rdx, r8 and r9, the
// others above 32 bytes of home space; the frame described to the unwinder.
// The frame: home space, arguments 5 to 7, where got[] is, xmm6 to xmm15.
#define VELMORAX_PROBE_XMM(n, at) \
  "  movaps %xmm" #n ", " #at "(%rsp)\n  .seh_savexmm %xmm" #n ", " #at "\n"
#define VELMORAX_PROBE_XMM_SET(n, at) "  movdqu " #at "(%rax), %xmm" #n "\n"
#define VELMORAX_PROBE_XMM_GOT(n, at) "  movdqu %xmm" #n ", " #at "(%r10)\n"
#define VELMORAX_PROBE_XMM_BACK(n, at) "  movaps " #at "(%rsp), %xmm" #n "\n"
#define VELMORAX_PROBE_XMMS(how)                                                                   \
  how(6, 64) how(7, 80) how(8, 96) how(9, 112) how(10, 128) how(11, 144) how(12, 160) how(13, 176) \
      how(14, 192) how(15, 208)
__asm__(".text\n"
        ".globl velmorax_probe_call_guarded\n"
        ".seh_proc velmorax_probe_call_guarded\n"
        "velmorax_probe_call_guarded:\n"
        "  pushq %rbp\n  .seh_pushreg %rbp\n"
        "  pushq %rbx\n  .seh_pushreg %rbx\n"
        "  pushq %rdi\n  .seh_pushreg %rdi\n"
        "  pushq %rsi\n  .seh_pushreg %rsi\n"
        "  pushq %r12\n  .seh_pushreg %r12\n"
        "  pushq %r13\n  .seh_pushreg %r13\n"
        "  pushq %r14\n  .seh_pushreg %r14\n"
        "  pushq %r15\n  .seh_pushreg %r15\n"
        "  subq $232, %rsp\n  .seh_stackalloc 232\n"
        VELMORAX_PROBE_XMMS(VELMORAX_PROBE_XMM)
        "  .seh_endprologue\n"
        "  movq %r9, 56(%rsp)\n"
        "  movq %rcx, %r11\n"
        "  movq %rdx, %r10\n"
        "  movq %r8, %rax\n"
        "  movq 32(%r10), %rcx\n  movq %rcx, 32(%rsp)\n"
        "  movq 40(%r10), %rcx\n  movq %rcx, 40(%rsp)\n"
        "  movq 48(%r10), %rcx\n  movq %rcx, 48(%rsp)\n"
        "  movq 0(%rax), %rbx\n  movq 8(%rax), %rbp\n"
        "  movq 16(%rax), %rdi\n  movq 24(%rax), %rsi\n"
        "  movq 32(%rax), %r12\n  movq 40(%rax), %r13\n"
        "  movq 48(%rax), %r14\n  movq 56(%rax), %r15\n"
        VELMORAX_PROBE_XMMS(VELMORAX_PROBE_XMM_SET)
        "  movq 0(%r10), %rcx\n  movq 8(%r10), %rdx\n"
        "  movq 16(%r10), %r8\n  movq 24(%r10), %r9\n"
        "  call *%r11\n"
        "  movq 56(%rsp), %r10\n"
        "  movq %rbx, 0(%r10)\n  movq %rbp, 8(%r10)\n"
        "  movq %rdi, 16(%r10)\n  movq %rsi, 24(%r10)\n"
        "  movq %r12, 32(%r10)\n  movq %r13, 40(%r10)\n"
        "  movq %r14, 48(%r10)\n  movq %r15, 56(%r10)\n"
        VELMORAX_PROBE_XMMS(VELMORAX_PROBE_XMM_GOT)
        "  pushfq\n  popq %rax\n  movq %rax, 224(%r10)\n"
        "  cld\n"
        VELMORAX_PROBE_XMMS(VELMORAX_PROBE_XMM_BACK)
        "  addq $232, %rsp\n"
        "  popq %r15\n  popq %r14\n  popq %r13\n  popq %r12\n"
        "  popq %rsi\n  popq %rdi\n  popq %rbx\n  popq %rbp\n"
        "  ret\n"
        ".seh_endproc\n");
#else
// System V: the procedure's six first arguments in rdi, rsi, rdx, rcx, r8
// and r9, the seventh on the stack, 16-byte aligned at the call; where
// got[] is, kept on the stack above it.
__asm__(
    ".text\n"
    ".globl velmorax_probe_call_guarded\n"
    ".type velmorax_probe_call_guarded, @function\n"
    "velmorax_probe_call_guarded:\n"
    "  pushq %rbp\n  pushq %rbx\n  pushq %r12\n  pushq %r13\n  pushq %r14\n  pushq %r15\n"
    "  pushq %rcx\n"
    "  subq $8, %rsp\n"
    "  pushq 48(%rsi)\n"
    "  movq %rdi, %r11\n"
    "  movq %rsi, %r10\n"
    "  movq 0(%rdx), %rbx\n  movq 8(%rdx), %rbp\n"
    "  movq 16(%rdx), %r12\n  movq 24(%rdx), %r13\n"
    "  movq 32(%rdx), %r14\n  movq 40(%rdx), %r15\n"
    "  movq 0(%r10), %rdi\n  movq 8(%r10), %rsi\n"
    "  movq 16(%r10), %rdx\n  movq 24(%r10), %rcx\n"
    "  movq 32(%r10), %r8\n  movq 40(%r10), %r9\n"
    "  call *%r11\n"
    "  pushfq\n"
    "  movq 24(%rsp), %rax\n"
    "  movq %rbx, 0(%rax)\n  movq %rbp, 8(%rax)\n"
    "  movq %r12, 16(%rax)\n  movq %r13, 24(%rax)\n"
    "  movq %r14, 32(%rax)\n  movq %r15, 40(%rax)\n"
    "  popq %rcx\n  movq %rcx, 48(%rax)\n"
    "  cld\n"
    "  addq $24, %rsp\n"
    "  popq %r15\n  popq %r14\n  popq %r13\n  popq %r12\n  popq %rbx\n  popq %rbp\n"
    "  ret\n"
    ".size velmorax_probe_call_guarded, .-velmorax_probe_call_guarded\n");
#endif
#endif

namespace velmorax_probe {

namespace {

#if defined(_WIN32)
DWORD record_slot = TLS_OUT_OF_INDEXES;
#else
thread_local CallRecord *current_record = nullptr;
#endif

// In a run: where the first call that broke the convention is noted.
ConventionBreach *breach = nullptr;

// Notes the first call that broke the convention, once, with what
// note() fills in.
template <typename Fill> void note_breach(const CallRecord &r, Fill note) {
  ConventionBreach *const s = breach;
  if (s == nullptr || s->noted != 0 || __atomic_exchange_n(&s->claimed, 1, __ATOMIC_SEQ_CST) != 0) {
    return;
  }
  s->changed = -1;
  note(*s);
  copy_call(s->call, r);
  s->noted = 1;
}

#if defined(VELMORAX_PROBE_REGISTER_CHECK)
// The direction flag in the flags register.
constexpr uint64_t DIRECTION_FLAG = 0x400;

// The bits of a preserved register's word: 32 on 32-bit x86.
constexpr uint64_t REGISTER_BITS = sizeof(void *) < 8 ? 0xFFFFFFFFULL : ~0ULL;

// Values of this call's own for the preserved registers: the call's serial
// number and the thread's record mixed (splitmix64), so that no two calls,
// on one thread or several, set the same.
void canaries(const CallRecord &r, uint64_t (&set)[SAVED_WORDS]) {
  uint64_t z = (static_cast<uint64_t>(r.serial) << 32) ^ reinterpret_cast<uintptr_t>(&r);
  for (uint64_t &v : set) {
    z += 0x9E3779B97F4A7C15ULL;
    uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    v = (x ^ (x >> 31)) & REGISTER_BITS;
  }
}

// The index of the first preserved register whose words differ, or -1.
int changed_register(const uint64_t (&set)[SAVED_WORDS], const uint64_t (&got)[SAVED_WORDS + 1]) {
  for (int k = 0; k < SAVED_WORDS; ++k) {
    if (set[k] != got[k]) {
      return k < SAVED_GPRS ? k : SAVED_GPRS + (k - SAVED_GPRS) / 2;
    }
  }
  return -1;
}

// The register's words in set[] or got[]: one, or an xmm register's two.
void register_words(int index, const uint64_t *words, uint64_t (&to)[2]) {
  to[0] = to[1] = 0;
  const int at = SAVED_GPRS + 2 * (index - SAVED_GPRS);
  if (index < SAVED_GPRS) {
    to[0] = words[index];
  } else if (at + 1 < SAVED_WORDS) {
    to[0] = words[at];
    to[1] = words[at + 1];
  }
}

// Notes the call as the first that broke the convention where it changed
// a preserved register, left the direction flag set or removed another
// number of bytes from the stack than the convention says.
void note_registers(const CallRecord &r, int32_t removed, const uint64_t (&set)[SAVED_WORDS],
                    const uint64_t (&got)[SAVED_WORDS + 1]) {
  const int changed = changed_register(set, got);
  const bool direction = (got[SAVED_WORDS] & DIRECTION_FLAG) != 0;
  if (changed >= 0 || direction || removed != ARGUMENT_BYTES_REMOVED) {
    note_breach(r, [&](ConventionBreach &s) {
      s.removed = removed;
      s.changed = changed;
      s.direction = direction;
      if (changed >= 0) {
        register_words(changed, set, s.before);
        register_words(changed, got, s.after);
      }
    });
  }
}
#endif

}  // namespace

#if defined(_WIN32)
void set_thread_record(CallRecord *r) {
  if (record_slot == TLS_OUT_OF_INDEXES) {
    record_slot = TlsAlloc();
  }
#if defined(VELMORAX_PROBE_STACK_CHECK)
  // The guarded call's slot, among the first 64, which the TEB holds
  // itself: taken with the record's, by the first thread, before any other
  // starts and before the module is loaded.
  if (velmorax_probe_frame_slot == TLS_OUT_OF_INDEXES) {
    velmorax_probe_frame_slot = TlsAlloc();
    if (velmorax_probe_frame_slot >= 64 && velmorax_probe_frame_slot != TLS_OUT_OF_INDEXES) {
      TlsFree(velmorax_probe_frame_slot);
      velmorax_probe_frame_slot = TLS_OUT_OF_INDEXES;
    }
  }
#endif
  TlsSetValue(record_slot, r);
  if (r != nullptr) {
    r->thread = static_cast<int32_t>(GetCurrentThreadId());
  }
}
CallRecord *thread_record() {
  return record_slot == TLS_OUT_OF_INDEXES ? nullptr
                                           : static_cast<CallRecord *>(TlsGetValue(record_slot));
}
#else
void set_thread_record(CallRecord *r) {
  current_record = r;
#if defined(__linux__)
  // The watches of the thread's time and of its system calls know a
  // thread's record by it (gettid() itself needs glibc 2.30).
  if (r != nullptr) {
    r->thread = static_cast<int32_t>(syscall(SYS_gettid));
  }
#endif
}
CallRecord *thread_record() { return current_record; }
#endif

void watch_convention(ConventionBreach *where) { breach = where; }

const char *saved_register_name(int index) {
#if defined(__i386__)
  static const char *const names[] = {"ebx", "esi", "edi", "ebp"};
#elif defined(_WIN32)
  static const char *const names[] = {"rbx",   "rbp",   "rdi",   "rsi",   "r12",   "r13",
                                      "r14",   "r15",   "xmm6",  "xmm7",  "xmm8",  "xmm9",
                                      "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"};
#else
  static const char *const names[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
#endif
  return index >= 0 && index < SAVED_GPRS + SAVED_XMMS ? names[index] : "?";
}

void call_module(CallRecord &r, const CallName &name, velmorax_procedure procedure,
                 const double *work, const int64_t *ncomp, double *result, const void *reserved4,
                 const int64_t *pos, const int64_t *result_pos, const void *reserved7) {
  r.routine = static_cast<int32_t>(name.routine);
  r.case_index = name.case_index;
  r.what = static_cast<int32_t>(name.what);
  r.placement = name.placement;
  r.variation = static_cast<int32_t>(name.variation);
  r.ncomp = name.state.ncomp;
  r.t = name.state.t;
  r.x1 = name.state.x1;
  r.x2 = name.state.x2;
  r.serial = r.serial + 1;  // odd: in the call
#if defined(VELMORAX_PROBE_STACK_CHECK)
  const void *const arguments[7] = {work, ncomp, result, reserved4, pos, result_pos, reserved7};
  uint64_t set[SAVED_WORDS], got[SAVED_WORDS + 1] = {};
  canaries(r, set);
  r.fp_found = fp_environment();
  if (frame_slot_taken()) {
    note_registers(r, velmorax_probe_call_guarded(procedure, arguments, set, got), set, got);
  } else {
    procedure(work, ncomp, result, reserved4, pos, result_pos, reserved7);
  }
  r.fp_left = fp_environment();
#elif defined(VELMORAX_PROBE_REGISTER_CHECK)
  const void *const arguments[7] = {work, ncomp, result, reserved4, pos, result_pos, reserved7};
  uint64_t set[SAVED_WORDS], got[SAVED_WORDS + 1];
  canaries(r, set);
  r.fp_found = fp_environment();
  velmorax_probe_call_guarded(procedure, arguments, set, got);
  r.fp_left = fp_environment();
  note_registers(r, ARGUMENT_BYTES_REMOVED, set, got);
#else
  r.fp_found = fp_environment();
  procedure(work, ncomp, result, reserved4, pos, result_pos, reserved7);
  r.fp_left = fp_environment();
#endif
  r.serial = r.serial + 1;
  r.idle = static_cast<int32_t>(Note::BetweenCalls);
}

}  // namespace velmorax_probe
