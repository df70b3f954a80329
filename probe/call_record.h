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
// convention would go unseen. On x86-64 it makes the call through another
// one that sets every register the convention says a procedure preserves
// to values of the call's own and reads them back after it, with the
// direction flag; on 32-bit x86 the first routine does that too. Every
// call's record holds the floating-point environment just before and just
// after it, which the groups of the floating-point state judge. The
// thread's record and those measures are state of this program's, kept in
// call_record.cpp. C headers only.
#ifndef VELMORAX_PROBE_CALL_RECORD_H
#define VELMORAX_PROBE_CALL_RECORD_H

#include <stdint.h>

#include "call.h"
#include "cases.h"
#include "fp_control.h"
#include "notes.h"
#include "random_states.h"

namespace velmorax_probe {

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
  int32_t thread;      // the system's id of the thread that owns the record (Linux)
  int64_t ncomp;
  double t, x1, x2;
  // The floating-point environment the last call found and the one it left,
  // read just before and just after it.
  FpEnvironment fp_found, fp_left;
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

// The thread's record, for the service watch and the fault handlers
// (which learn from it whether the thread is in a call, and which): set by
// each thread that calls.
void set_thread_record(CallRecord *r);
CallRecord *thread_record();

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
  to.fp_found = from.fp_found;
  to.fp_left = from.fp_left;
}

// The bytes of the stack each procedure removes on return: its seven
// 4-byte arguments where it is __stdcall (32-bit Windows), none where it
// uses the C convention (32-bit x86 elsewhere).
#if defined(_WIN32)
constexpr int32_t ARGUMENT_BYTES_REMOVED = 7 * 4;
#else
constexpr int32_t ARGUMENT_BYTES_REMOVED = 0;
#endif

// The registers the platform's calling convention says a procedure
// preserves, which every call on x86 finds set to values of that call's
// own before it and compares after it: on x86-64 rbx, rbp, r12 to r15, and
// on Windows also rdi, rsi and xmm6 to xmm15 (two 64-bit words each); on
// 32-bit x86 ebx, esi, edi and ebp (the low 32 bits of a word each). The
// direction flag must be clear on return. Elsewhere no register is checked.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORAX_PROBE_REGISTER_CHECK 1
#if defined(_WIN32)
constexpr int SAVED_GPRS = 8;
constexpr int SAVED_XMMS = 10;
constexpr const char *REGISTERS_CHECKED = "rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15";
#else
constexpr int SAVED_GPRS = 6;
constexpr int SAVED_XMMS = 0;
constexpr const char *REGISTERS_CHECKED = "rbx, rbp, r12-r15";
#endif
#elif defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORAX_PROBE_REGISTER_CHECK 1
constexpr int SAVED_GPRS = 4;
constexpr int SAVED_XMMS = 0;
constexpr const char *REGISTERS_CHECKED = "ebx, esi, edi, ebp";
#else
constexpr int SAVED_GPRS = 0;
constexpr int SAVED_XMMS = 0;
constexpr const char *REGISTERS_CHECKED = nullptr;
#endif
constexpr int SAVED_WORDS = SAVED_GPRS + 2 * SAVED_XMMS;

// A preserved register's name, by its index (the general ones first).
const char *saved_register_name(int index);

// The first call that broke the calling convention, in memory the run
// shares with the verification, which reports it: it removed another
// number of bytes from the stack (32-bit x86), changed a preserved
// register or returned with the direction flag set (x86).
struct ConventionBreach {
  volatile int32_t claimed;  // set by the first thread that finds one
  volatile int32_t noted;    // the call is copied
  int32_t removed;           // the bytes that call removed
  int32_t changed;           // the register it changed, or -1
  int32_t direction;         // 1: it returned with the direction flag set
  int32_t unused;
  uint64_t before[2], after[2];  // the changed register's words
  CallRecord call;
};

// In a run: where the first call that broke the convention is noted.
void watch_convention(ConventionBreach *where);

// The one way a verification calls the module: records the call in the
// thread's record, calls procedure with the seven arguments, records the
// floating-point environment the call found and left, and marks the call
// done.
void call_module(CallRecord &r, const CallName &name, velmorax_procedure procedure,
                 const double *work, const int64_t *ncomp, double *result, const void *reserved4,
                 const int64_t *pos, const int64_t *result_pos, const void *reserved7);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_CALL_RECORD_H
