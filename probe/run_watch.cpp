// What run_watch.h declares. C headers only.
#include "run_watch.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace velmorax_probe {

namespace {

RunControl *control = nullptr;  // in a run: its shared memory

}  // namespace

void set_fault_record(RunControl *c) { control = c; }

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
    : c_(c), limits_(limits), since_(seconds_now()), last_(signature()) {}

bool Watch::stalled(Ending &ending) {
  const uint64_t now_signature = signature();
  const double now = seconds_now();
  if (now_signature != last_) {
    last_ = now_signature;
    since_ = now;
    return false;
  }
  int calling = -1;
  for (int i = 0; i < MAX_CALLERS && calling < 0; ++i) {
    calling = in_call(&c_.records[i]) ? i : -1;
  }
  const double limit = calling >= 0       ? limits_.call_seconds
                       : c_.progress == 0 ? limits_.start_seconds
                                          : limits_.other_seconds;
  if (now - since_ <= limit) {
    return false;
  }
  ending.timed_out = true;
  ending.record = calling;
  ending.seconds = limit;
  return true;
}

uint64_t Watch::signature() const {
  uint64_t s = c_.progress;
  for (const CallRecord &r : c_.records) {
    s = s * 1000003u + r.serial;
  }
  return s;
}

}  // namespace velmorax_probe
