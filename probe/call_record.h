// What a verification run is doing, kept where the verification's own
// process reads it while the run goes on: one record per thread that calls
// the module, in memory shared with the run (isolation.h). The verification
// watches the records for a call that does not return, and names the call
// that was running when a run ends early. A record holds numbers and
// indexes into tables compiled into this program, never pointers: the run
// is another process, whose addresses mean nothing here.
//
// Every call of the module that a verification makes goes through
// call_module(), which fills the calling thread's record before the call
// and marks it done after. On 32-bit x86 it makes the call through a small
// assembly routine that pushes the arguments as a host does and measures
// how many bytes of the stack the procedure removed: __stdcall removes its
// seven arguments, the C convention leaves them to the caller, and a
// caller compiled with a frame pointer restores its stack pointer from it
// on return, so that without the measure a procedure of the wrong
// convention would go unseen. C headers only.
#ifndef VELMORAX_PROBE_CALL_RECORD_H
#define VELMORAX_PROBE_CALL_RECORD_H

#include <stdint.h>

#include "call.h"
#include "cases.h"
#include "random_states.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmorax_probe {

// The texts a record names: what a state is where it is not a case of the
// table, how a call differs from a plain one, and what a run is doing
// between calls.
enum class Note : int32_t {
  None,
  BeforeFirstCall,
  BetweenCalls,
  Loading,
  Unloading,
  RandomState,
  PowEdge,
  State2Zero,
  State2MinusInf,
  State2Huge,
  State2Signalling,
  ReservedSet,
  ErrnoEdom,
  FlagsCleared,
  Unmasked,
  X87Double,
  X87Extended,
  UnreadFenced,
  ResultLastOnPage,
  ResultFirstOnPage,
  WidePositions,
  WideCount,
  FromThreads,
};

constexpr const char *NOTE_TEXTS[] = {
    "",
    "the group's own work, before its first call",
    "the group's own work, between calls",
    "loading the module (the system's loader and the module's start-up code)",
    "the end of the process that loaded it (the module's finish code)",
    "random state",
    "a state where pow may overflow or underflow",
    "with the second state value 0",
    "with the second state value -inf",
    "with the second state value 1e308",
    "with the second state value a signalling NaN",
    "with the reserved arguments not null",
    "with errno EDOM before the call",
    "with the exception flags cleared before the call",
    "with invalid, divide-by-zero and overflow unmasked",
    "with the x87 control word 0x27F",
    "with the x87 control word 0x37F",
    "with every input it must not read on a no-access page",
    "with the result slot the last element of its page and a no-access page after it",
    "with the result slot the first element of its page and a no-access page before it",
    "with T, the fractions and the result at positions above 2^32",
    "with a count whose low 32 bits alone say something else",
    "from one of several threads calling at once",
};
static_assert(sizeof NOTE_TEXTS / sizeof NOTE_TEXTS[0] == static_cast<int>(Note::FromThreads) + 1,
              "one text per note");

inline const char *note_text(int32_t note) {
  return note >= 0 && note <= static_cast<int32_t>(Note::FromThreads) ? NOTE_TEXTS[note] : "";
}

// One thread's record.
struct CallRecord {
  // Odd while a call runs; each call's start and end changes it.
  volatile uint32_t serial;
  int32_t idle;  // Note: what the thread does while no call runs
  // The call running, or the last one made.
  int32_t routine;     // Routine
  int32_t case_index;  // in CASES, or -1 for a state of the group's own
  int32_t what;        // Note: the state's name where case_index is -1
  int32_t placement;   // call.h's placement, or -1 for a layout of the group's own
  int32_t variation;   // Note
  int32_t unused;
  int64_t ncomp;
  double t, x1, x2;
};

// A call about to be made, as its record names it.
struct CallName {
  Routine routine;
  int case_index;
  Note what;
  State state;
  int placement;
  Note variation;
};

// The thread's record, for the service watch (which learns from it whether
// the thread is in a call, and which): set by each thread that calls.
#if defined(_WIN32)
inline DWORD record_slot = TLS_OUT_OF_INDEXES;
inline void set_thread_record(CallRecord *r) {
  if (record_slot == TLS_OUT_OF_INDEXES) {
    record_slot = TlsAlloc();
  }
  TlsSetValue(record_slot, r);
}
inline CallRecord *thread_record() {
  return record_slot == TLS_OUT_OF_INDEXES ? nullptr
                                           : static_cast<CallRecord *>(TlsGetValue(record_slot));
}
#else
inline thread_local CallRecord *current_record = nullptr;
inline void set_thread_record(CallRecord *r) { current_record = r; }
inline CallRecord *thread_record() { return current_record; }
#endif

inline bool in_call(const CallRecord *r) { return r != nullptr && (r->serial & 1u) != 0; }

// A copy of a record, as the report names the call it holds.
inline void copy_call(CallRecord &to, const CallRecord &from) {
  to.serial = from.serial;
  to.idle = from.idle;
  to.routine = from.routine;
  to.case_index = from.case_index;
  to.what = from.what;
  to.placement = from.placement;
  to.variation = from.variation;
  to.ncomp = from.ncomp;
  to.t = from.t;
  to.x1 = from.x1;
  to.x2 = from.x2;
}

// The bytes of the stack each procedure removes on return: its seven
// 4-byte arguments where it is __stdcall (32-bit Windows), none where it
// uses the C convention (32-bit x86 elsewhere).
#if defined(_WIN32)
constexpr int32_t ARGUMENT_BYTES_REMOVED = 7 * 4;
#else
constexpr int32_t ARGUMENT_BYTES_REMOVED = 0;
#endif

// The first call that removed another number of bytes from the stack (32-bit
// x86), in memory the run shares with the verification, which reports it.
struct StackImbalance {
  volatile int32_t claimed;  // set by the first thread that finds one
  volatile int32_t noted;    // the call is copied
  int32_t removed;           // the bytes that call removed
  CallRecord call;
};

#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORAX_PROBE_STACK_CHECK 1
// Calls procedure with arguments[0] to [6] pushed on the stack, last first,
// as a host's call does, and returns how many bytes of the stack the
// procedure removed (verify.cpp holds its assembly).
extern "C" int32_t velmorax_probe_call_measured(velmorax_procedure procedure,
                                                const void *const arguments[7]);

// In a run: where the first imbalance is noted.
inline StackImbalance *stack_imbalance = nullptr;

inline void note_stack_imbalance(const CallRecord &r, int32_t removed) {
  StackImbalance *const s = stack_imbalance;
  if (s == nullptr || s->noted != 0 || __atomic_exchange_n(&s->claimed, 1, __ATOMIC_SEQ_CST) != 0) {
    return;
  }
  s->removed = removed;
  copy_call(s->call, r);
  s->noted = 1;
}
#endif

// The one way a verification calls the module: records the call in the
// thread's record, calls procedure with the seven arguments and marks the
// call done.
inline void call_module(CallRecord &r, const CallName &name, velmorax_procedure procedure,
                        const double *work, const int64_t *ncomp, double *result,
                        const void *reserved4, const int64_t *pos, const int64_t *result_pos,
                        const void *reserved7) {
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

#endif  // VELMORAX_PROBE_CALL_RECORD_H
