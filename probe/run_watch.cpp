// What run_watch.h declares. C headers only.
#include "run_watch.h"

#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace velmorax_probe {

namespace {

RunControl *control = nullptr;  // in a run: its shared memory

// In a run, at exit(): noted where the run's work had not returned, so
// that an end of the process that no exit() explains (an emulator's crash
// ends a process with status 0 too) is not called one.
void note_exit() {
  if (control != nullptr && control->finished == 0) {
    control->exit_called = 1;
  }
}

}  // namespace

void set_fault_record(RunControl *c) {
  control = c;
#if !defined(_MSC_VER)
  atexit(note_exit);
#else
  (void)note_exit;  // EXIT_NOTED (run_watch.h)
#endif
}

void note_fault(int32_t code) {
  const CallRecord *r = thread_record();
  control->fault = code;
  if (r >= control->records && r < control->records + MAX_CALLERS) {
    control->fault_record = static_cast<int32_t>(r - control->records) + 1;
  }
}

void printable(const char *bytes, long n, char (&out)[72]) {
  long k = 0;
  for (; k < n && k < static_cast<long>(sizeof out) - 1; ++k) {
    const unsigned char c = static_cast<unsigned char>(bytes[k]);
    out[k] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  out[k] = '\0';
}

double seconds_now() {
#if defined(_WIN32)
  return static_cast<double>(GetTickCount64()) / 1000.0;
#else
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

Watch::Watch(const RunControl &c, const Limits &limits)
    : c_(c), limits_(limits), since_(seconds_now()), last_(signature()), looked_(since_) {}

bool Watch::stalled(Ending &ending, const RunTimes &times) {
  const double now = seconds_now();
  const double elapsed = now - looked_;
  looked_ = now;
  if (times.process_known) {
    used_ +=
        process_known_ && times.process_cpu > process_cpu_ ? times.process_cpu - process_cpu_ : 0.0;
    process_known_ = true;
    process_cpu_ = times.process_cpu;
  }
  int calling = -1;
  for (int i = 0; i < MAX_CALLERS; ++i) {
    account(i, times, elapsed);
    if (in_call(&c_.records[i]) && calling < 0) {
      calling = i;
    }
    if (threads_[i].call > limits_.call_seconds) {
      ending.timed_out = true;
      ending.record = i;
      ending.seconds = limits_.call_seconds;
      return true;
    }
  }
  if (used_ > limits_.budget_seconds) {
    ending.over_budget = true;
    ending.seconds = limits_.budget_seconds;
    return true;
  }
  if (limits_.deadline > 0.0 && now > limits_.deadline) {
    ending.out_of_time = true;
    return true;
  }
  const uint64_t now_signature = signature();
  if (now_signature != last_ || calling >= 0) {
    last_ = now_signature;
    since_ = now;
    return false;
  }
  const double limit = c_.progress == 0 ? limits_.start_seconds : limits_.other_seconds;
  if (now - since_ <= limit) {
    return false;
  }
  ending.timed_out = true;
  ending.record = -1;
  ending.seconds = limit;
  return true;
}

// The thread of record i since the last look, elapsed seconds ago: where
// it is still in the same call, the module's part of that time is added
// to the call's, and the part it slept or blocked to the run's (its time
// on a CPU is in the process's). The part before the first look at a call
// and after the last is not counted: a call is timed a little short,
// never long. Where the system gives no times, all of it is the module's.
void Watch::account(int i, const RunTimes &times, double elapsed) {
  const CallRecord &r = c_.records[i];
  Thread &t = threads_[i];
  const uint32_t serial = r.serial;
  const bool both_known = times.known[i] && t.known;
  if (in_call(&r) && serial == t.serial) {
    const double waited = both_known ? times.waited[i] - t.waited : 0.0;
    const double own = elapsed > waited ? elapsed - waited : 0.0;
    const double on_cpu = both_known ? times.cpu[i] - t.cpu : 0.0;
    t.call += own;
    if (!times.process_known) {
      used_ += own;
    } else if (both_known && own > on_cpu) {
      used_ += own - on_cpu;
    }
  } else {
    offer(t);
    t.call = 0.0;
    if (in_call(&r)) {
      copy_call(t.named, r);
      t.named.serial = serial;
    }
  }
  // A copy made while the call ended names the next call's inputs: none
  // is kept.
  if (r.serial != serial) {
    t.named.serial = 0;
  }
  t.serial = serial;
  t.known = times.known[i];
  t.cpu = times.cpu[i];
  t.waited = times.waited[i];
}

// A call that ended, or the one running at the end, among the slowest.
void Watch::offer(const Thread &t) {
  if (t.call <= 0.0 || !in_call(&t.named)) {
    return;
  }
  int at = SLOWEST_SHOWN;
  while (at > 0 && slowest_[at - 1].seconds < t.call) {
    --at;
  }
  if (at == SLOWEST_SHOWN) {
    return;
  }
  for (int k = SLOWEST_SHOWN - 1; k > at; --k) {
    slowest_[k] = slowest_[k - 1];
  }
  copy_call(slowest_[at].call, t.named);
  slowest_[at].seconds = t.call;
}

void Watch::summarize(Ending &ending) {
  for (Thread &t : threads_) {
    offer(t);
    t.call = 0.0;
  }
  ending.used = used_;
  for (int k = 0; k < SLOWEST_SHOWN; ++k) {
    ending.slowest[k] = slowest_[k];
  }
}

uint64_t Watch::signature() const {
  uint64_t s = c_.progress;
  for (const CallRecord &r : c_.records) {
    s = s * 1000003u + r.serial;
  }
  return s;
}

}  // namespace velmorax_probe
