// What call_record.h declares: the thread's record, and the call of the
// module that measures the stack on 32-bit x86. C headers only.
#include "call_record.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORAX_PROBE_STACK_CHECK 1
// Calls procedure with arguments[0] to [6] pushed on the stack, last first,
// as a host's call does, and returns how many bytes of the stack the
// procedure removed: the arguments pushed last first, with the stack
// pointer 16-byte aligned at the call (as the System V ABI asks; Windows
// asks 4), the stack pointer at the call kept in esi, which the procedure
// must preserve, and compared with the one it returns with; then the stack
// pointer restored from the frame pointer.
extern "C" int32_t velmorax_probe_call_measured(velmorax_procedure procedure,
                                                const void *const arguments[7]);
#define VELMORAX_PROBE_TEXT(x) #x
#define VELMORAX_PROBE_SYMBOL(prefix, name) VELMORAX_PROBE_TEXT(prefix) #name
__asm__(".text\n"
        ".globl " VELMORAX_PROBE_SYMBOL(__USER_LABEL_PREFIX__, velmorax_probe_call_measured) "\n"
        VELMORAX_PROBE_SYMBOL(__USER_LABEL_PREFIX__, velmorax_probe_call_measured) ":\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %esi\n"
        "  subl $8, %esp\n"
        "  movl 12(%ebp), %eax\n"
        "  pushl 24(%eax)\n"
        "  pushl 20(%eax)\n"
        "  pushl 16(%eax)\n"
        "  pushl 12(%eax)\n"
        "  pushl 8(%eax)\n"
        "  pushl 4(%eax)\n"
        "  pushl 0(%eax)\n"
        "  movl %esp, %esi\n"
        "  call *8(%ebp)\n"
        "  movl %esp, %eax\n"
        "  subl %esi, %eax\n"
        "  leal -4(%ebp), %esp\n"
        "  popl %esi\n"
        "  popl %ebp\n"
        "  ret\n");
#endif

namespace velmorax_probe {

namespace {

#if defined(_WIN32)
DWORD record_slot = TLS_OUT_OF_INDEXES;
#else
thread_local CallRecord *current_record = nullptr;
#endif

// In a run: where the first imbalance is noted.
StackImbalance *stack_imbalance = nullptr;

#if defined(VELMORAX_PROBE_STACK_CHECK)
void note_stack_imbalance(const CallRecord &r, int32_t removed) {
  StackImbalance *const s = stack_imbalance;
  if (s == nullptr || s->noted != 0 || __atomic_exchange_n(&s->claimed, 1, __ATOMIC_SEQ_CST) != 0) {
    return;
  }
  s->removed = removed;
  copy_call(s->call, r);
  s->noted = 1;
}
#endif

}  // namespace

#if defined(_WIN32)
void set_thread_record(CallRecord *r) {
  if (record_slot == TLS_OUT_OF_INDEXES) {
    record_slot = TlsAlloc();
  }
  TlsSetValue(record_slot, r);
}
CallRecord *thread_record() {
  return record_slot == TLS_OUT_OF_INDEXES ? nullptr
                                           : static_cast<CallRecord *>(TlsGetValue(record_slot));
}
#else
void set_thread_record(CallRecord *r) { current_record = r; }
CallRecord *thread_record() { return current_record; }
#endif

void watch_stack(StackImbalance *where) { stack_imbalance = where; }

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
  const int32_t removed = velmorax_probe_call_measured(procedure, arguments);
  if (removed != ARGUMENT_BYTES_REMOVED) {
    note_stack_imbalance(r, removed);
  }
#else
  procedure(work, ncomp, result, reserved4, pos, result_pos, reserved7);
#endif
  r.serial = r.serial + 1;
  r.idle = static_cast<int32_t>(Note::BetweenCalls);
}

}  // namespace velmorax_probe
