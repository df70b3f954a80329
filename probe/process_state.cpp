// What a module's start-up code may leave in the process that loads it:
// what process_state.h declares. C headers only.
#include "process_state.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: tlhelp32.h uses its types.
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

namespace velmorax_probe {

namespace {

// Adds a text naming one thing left changed.
void note(LeftBehind &left, const char *format, ...) {
  // Once all PROCESS_STATE_CHECKS slots hold a text, further notes are dropped, so count never
  // passes the size of texts.
  if (left.count >= PROCESS_STATE_CHECKS) {
    return;
  }
  va_list args;
  va_start(args, format);
  // The slot is claimed by the post-increment before it is written. vsnprintf cuts a long message
  // at 400 bytes, keeping the terminator, rather than writing past the slot.
  vsnprintf(left.texts[left.count++], sizeof left.texts[0], format, args);
  va_end(args);
}

// " (flush-to-zero set)" where the bit mask of word changed, into s (on
// CPUs other than x86 and AArch64 there is no such bit to name).
[[maybe_unused]] void bit_changed(char (&s)[160], unsigned before, unsigned after, unsigned mask,
                                  const char *name) {
  // The XOR keeps only the bits that differ. For example, with mask 0x10, before 0x00 and after
  // 0x10, an empty s becomes " (name set)", and a second changed bit appends ", other cleared".
  // The caller adds the closing parenthesis.
  if (((before ^ after) & mask) != 0) {
    // Appending at the current length with the remaining size keeps s terminated even when
    // snprintf has to cut the text.
    const size_t n = strlen(s);
    snprintf(s + n, sizeof s - n, "%s%s %s", n > 0 ? ", " : " (", name,
             (after & mask) != 0 ? "set" : "cleared");
  }
}

// b is the state before loading and a the state after. Only the control words and the trap
// settings are compared.
void fp_difference(const ProcessState &b, const ProcessState &a, LeftBehind &left) {
  // The controls alone: flags raised while loading are the loader's
  // arithmetic's, as any host's own are.
  const FpEnvironment &x = b.fp, &y = a.fp;
  // When nothing compared has changed, no text is noted.
  if (x.control == y.control && x.traps == y.traps && x.x87_control == y.x87_control) {
    return;
  }
  char what[320] = "";
  char bits[160] = "";
#if defined(VELMORAX_PROBE_X87)
  // Each part is written only when its own word changed. The x87 part follows "; " when an MXCSR
  // part was written first.
  if (y.control != x.control) {
    bit_changed(bits, x.control, y.control, MXCSR_FTZ, "flush-to-zero");
    bit_changed(bits, x.control, y.control, MXCSR_DAZ, "denormals-are-zero");
    snprintf(what, sizeof what, "MXCSR controls 0x%04X before loading, 0x%04X after%s%s", x.control,
             y.control, bits, bits[0] != '\0' ? ")" : "");
  }
  if (y.x87_control != x.x87_control) {
    const size_t n = strlen(what);
    snprintf(what + n, sizeof what - n, "%sx87 control word 0x%03X before loading, 0x%03X after",
             n > 0 ? "; " : "", x.x87_control, y.x87_control);
  }
#else
#if defined(__aarch64__)
  // This is called even when the controls are unchanged: the XOR is then zero and nothing is
  // appended.
  bit_changed(bits, x.control, y.control, 1u << 24, "flush-to-zero");
#endif
  snprintf(what, sizeof what, "%s: controls 0x%X, traps 0x%X before loading, 0x%X, 0x%X after%s%s",
           FP_ENVIRONMENT_WHAT, x.control, x.traps, y.control, y.traps, bits,
           bits[0] != '\0' ? ")" : "");
#endif
  note(left,
       "its start-up code changed the floating-point controls, which the host's own "
       "arithmetic then runs with: %s",
       what);
}

void signal_difference(const ProcessState &b, const ProcessState &a, LeftBehind &left) {
  int changed = 0;
  char which[200] = "";
  for (int sig = 0; sig < SIGNAL_SLOTS; ++sig) {
    if (a.handlers[sig] == b.handlers[sig] && a.handler_flags[sig] == b.handler_flags[sig]) {
      continue;
    }
    const size_t n = strlen(which);
    // changed counts every differing slot, but only the first six numbers are written. With eight
    // changed slots the text reads "8 signals (…six numbers…, ...)".
    if (changed++ < 6) {
      snprintf(which + n, sizeof which - n, "%s%d", n > 0 ? ", " : "", sig);
    }
  }
  if (changed == 0) {
    return;
  }
#if defined(_WIN32)
  // On Windows SIGNAL_SLOTS is 1, so the only slot that can differ is the filter.
  note(left,
       "its start-up code changed how the process handles faults: it replaced the "
       "unhandled-exception filter, which decides what happens when any of the host's code "
       "faults");
#else
  note(left,
       "its start-up code changed how the process handles signals: the handlers of %d "
       "signal%s (%s%s), which are the host's",
       changed, changed == 1 ? "" : "s", which, changed > 6 ? ", ..." : "");
#endif
}

void locale_difference(const ProcessState &b, const ProcessState &a, LeftBehind &left) {
  // The decimal point is compared as well as the locale name, and a difference in either is
  // reported.
  if (strcmp(a.locale, b.locale) == 0 && strcmp(a.decimal_point, b.decimal_point) == 0) {
    return;
  }
  note(left,
       "its start-up code changed the locale, which the host's reading and writing of numbers "
       "follows: \"%s\" before loading, \"%s\" after (decimal point \"%s\", was \"%s\")",
       b.locale, a.locale, a.decimal_point, b.decimal_point);
}

#if !defined(_WIN32)
// The entries of a folder but . and .., or -1 where it cannot be read.
int count_entries(const char *folder) {
  // Returning -1 keeps an unreadable folder apart from an empty one. The count skips every name
  // that starts with '.', not only . and ...
  DIR *d = opendir(folder);
  if (d == nullptr) {
    return -1;
  }
  int n = 0;
  for (const dirent *e = readdir(d); e != nullptr; e = readdir(d)) {
    n += e->d_name[0] != '.';
  }
  closedir(d);
  return n;
}
#endif

// The threads and children of this process.
void count_threads_and_children(ProcessState &s) {
  // first_child is reset so that an earlier value is not reported. On Windows it ends as the last
  // matching child in snapshot order.
  s.first_child = 0;
#if defined(_WIN32)
  // If the snapshot fails, both counts stay at -1, which left_behind treats as "cannot be counted"
  // and skips.
  s.threads = s.children = -1;
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD | TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) {
    return;
  }
  const DWORD self = GetCurrentProcessId();
  THREADENTRY32 t;
  t.dwSize = sizeof t;
  s.threads = 0;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t)) {
    // The snapshot lists the threads of every process, so only those owned by this process are
    // counted.
    s.threads += t.th32OwnerProcessID == self;
  }
  PROCESSENTRY32W p;
  p.dwSize = sizeof p;
  s.children = 0;
  for (BOOL more = Process32FirstW(snap, &p); more; more = Process32NextW(snap, &p)) {
    if (p.th32ParentProcessID == self && p.th32ProcessID != self) {
      ++s.children;
      s.first_child = static_cast<int>(p.th32ProcessID);
    }
  }
  CloseHandle(snap);
#else
  s.threads = count_entries("/proc/self/task");
  // With max 1, only one pid is stored, but the return value is the total number of children.
  s.children = child_processes(&s.first_child, 1);
#endif
}

void read_handlers(ProcessState &s) {
#if defined(_WIN32)
  // Read by setting it and setting it back: there is no call that only reads it.
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
  // The filter is put back at once, so the read leaves it as it was.
  SetUnhandledExceptionFilter(filter);
  s.handlers[0] = reinterpret_cast<uintptr_t>(filter);
  s.handler_flags[0] = 0;
#else
  for (int sig = 0; sig < SIGNAL_SLOTS; ++sig) {
    struct sigaction a;
    memset(&a, 0, sizeof a);
    s.handlers[sig] = 0;
    s.handler_flags[sig] = 0;
    // Slot 0 is not a signal and stays zero. Passing a null new action to sigaction only reads the
    // current one. A failing call leaves the slot at zero.
    if (sig > 0 && sigaction(sig, nullptr, &a) == 0) {
      // With SA_SIGINFO the handler lives in sa_sigaction. Otherwise it lives in sa_handler.
      s.handlers[sig] = (a.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<uintptr_t>(a.sa_sigaction)
                                                       : reinterpret_cast<uintptr_t>(a.sa_handler);
      s.handler_flags[sig] = a.sa_flags;
    }
  }
#endif
}

}  // namespace

#if !defined(_WIN32)
int child_processes(int *pids, int max) {
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return -1;
  }
  int n = 0;
  bool listed = false;
  for (const dirent *e = readdir(tasks); e != nullptr; e = readdir(tasks)) {
    char path[300];
    snprintf(path, sizeof path, "/proc/self/task/%s/children", e->d_name);
    // The . and .. entries are skipped. A thread whose children file cannot be opened is passed
    // over.
    FILE *f = e->d_name[0] != '.' ? fopen(path, "r") : nullptr;
    if (f == nullptr) {
      continue;
    }
    // listed tells the two empty results apart: -1 means no file could be read, while 0 means
    // files were read and listed no children.
    listed = true;
    int pid = 0;
    while (fscanf(f, "%d", &pid) == 1) {
      // Counting continues past max, so the result is the full total even when pids holds fewer
      // ids.
      if (n < max) {
        pids[n] = pid;
      }
      ++n;
    }
    fclose(f);
  }
  closedir(tasks);
  return listed ? n : -1;
}
#endif

void read_process_state(ProcessState &s) {
  s.fp = fp_environment();
  count_threads_and_children(s);
  read_handlers(s);
  // A null locale argument only queries the current locale. A name longer than the buffer is cut
  // to 511 characters.
  const char *locale = setlocale(LC_ALL, nullptr);
  snprintf(s.locale, sizeof s.locale, "%s", locale != nullptr ? locale : "");
  // localeconv's result may be overwritten by later calls, so the decimal point is copied at once.
  const lconv *numbers = localeconv();
  snprintf(s.decimal_point, sizeof s.decimal_point, "%s",
           numbers != nullptr && numbers->decimal_point != nullptr ? numbers->decimal_point : "");
}

void left_behind(const ProcessState &before, const ProcessState &after, LeftBehind &left) {
  // count is reset so that each call starts fresh. Each of the five checks notes at most once,
  // which fits PROCESS_STATE_CHECKS.
  left.count = 0;
  fp_difference(before, after, left);
  // Only an increase is reported, and only when the earlier count is known. For example, 3 threads
  // before and 5 after gives "2 threads".
  if (before.threads >= 0 && after.threads > before.threads) {
    const int more = after.threads - before.threads;
    note(left,
         "its start-up code left %d thread%s running (%d threads after loading, %d before), "
         "which the host never asked for",
         more, more == 1 ? "" : "s", after.threads, before.threads);
  }
  // The process id shown is one child from the later reading, and it may be one that already
  // existed before loading.
  if (before.children >= 0 && after.children > before.children) {
    note(left,
         "its start-up code left %d child process%s (process %d among them) that the host "
         "never started",
         after.children - before.children, after.children - before.children == 1 ? "" : "es",
         after.first_child);
  }
  signal_difference(before, after, left);
  locale_difference(before, after, left);
}

}  // namespace velmorax_probe
