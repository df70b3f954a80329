// Running a part of a verification where nothing the module does can end
// or stall the verification: in a process of its own, which loads the
// module itself, so that this program never runs any of the module's code
// (the system's loader, the module's start-up and finish code, its
// procedures). On POSIX systems the run is a forked child; on Windows this
// program started again with ISOLATED_RUN_OPTION, whose main hands the
// option to the verification (verify.h), which attaches to the memory with
// attach_isolated_run() and does the same work.
//
// The run and this program share one block of memory: at its start a
// RunControl, which this program watches while the run goes on, then
// whatever the run reports. A call that does not return within the time
// limit ends the run (a timer per call would cost more than the call: the
// run's records change with each call, and this program looks at them a
// few times a second). The run's standard output and error go to a file
// of their own, never to the report. Either way the verification learns how
// the run ended and goes on. C headers only.
#ifndef VELMORAX_PROBE_ISOLATION_H
#define VELMORAX_PROBE_ISOLATION_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "call_record.h"

#if defined(_WIN32)
#include <wchar.h>
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace velmorax_probe {

// The threads whose calls a run records: its own and up to 8 more.
constexpr int MAX_CALLERS = 9;

// The head of the shared memory.
struct RunControl {
  volatile uint32_t progress;     // changed by the run as its own steps go on
  volatile uint32_t finished;     // 1 once the run's work returned
  volatile int32_t fault;         // the signal or exception that ended it, else 0
  volatile int32_t fault_record;  // 1 + the record of the thread that faulted, else 0
  volatile uint32_t end_as_host;  // 1: the process ends with exit(), as a host's does, so
                                  // that the module's finish code runs (a Windows run's
                                  // process always does)
  CallRecord records[MAX_CALLERS];
};

// How long a run may go without a sign of progress: a call of the module
// (the time limit), anything else it does (the loader, the module's
// start-up code, the group's own work), and the start of the process.
struct Limits {
  double call_seconds;
  double other_seconds;
  double start_seconds;
};

inline Limits limits_for(double call_seconds) {
  const double other = 10.0 * call_seconds;
  return {call_seconds, other > 10.0 ? other : 10.0, other > 60.0 ? other : 60.0};
}

// How a run ended.
struct Ending {
  bool completed;     // its work returned
  bool timed_out;     // stopped here after no progress within the limit
  int record;         // timed out in a call: the thread whose record names it, else -1
  double seconds;     // timed out: the limit that ran out
  char what[160];     // otherwise how it ended: "a segmentation fault (SIGSEGV)"
  long output_bytes;  // written to its standard output and error
  char output[72];    // the first of them, as printable text
};

// The option that starts this program as a Windows run's process.
constexpr char ISOLATED_RUN_OPTION[] = "--velmorax-isolated-run=";

// Zeroed memory that a run writes and this program reads, made by open()
// and kept for the life of the process.
class SharedMemory {
public:
  constexpr SharedMemory() = default;
  SharedMemory(const SharedMemory &) = delete;
  SharedMemory &operator=(const SharedMemory &) = delete;

  // Makes bytes of memory to share; false where the system gives none.
  bool open(size_t bytes) {
#if defined(_WIN32)
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const unsigned long long size = bytes;
    mapping_ =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE,
                           static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    base_ = mapping_ != nullptr ? MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, bytes) : nullptr;
#else
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : p;
#endif
    return base_ != nullptr;
  }

  void *base() const { return base_; }
#if defined(_WIN32)
  HANDLE mapping() const { return mapping_; }
#endif

private:
  void *base_ = nullptr;
#if defined(_WIN32)
  HANDLE mapping_ = nullptr;
#endif
};

namespace isolation_detail {

// The exit status of a run that a fault ended.
constexpr int FAULT_STATUS = 86;

// How often starting a run's process is tried before the run is given up.
constexpr int START_ATTEMPTS = 5;

inline RunControl *control = nullptr;  // in a run: its shared memory

// Records the fault that ends the run, and the faulting thread's record.
inline void note_fault(int32_t code) {
  const CallRecord *r = thread_record();
  control->fault = code;
  if (r >= control->records && r < control->records + MAX_CALLERS) {
    control->fault_record = static_cast<int32_t>(r - control->records) + 1;
  }
}

// The run's output as printable text: the first bytes, control characters
// shown as '.'.
inline void printable(const char *bytes, long n, char (&out)[72]) {
  long k = 0;
  for (; k < n && k < static_cast<long>(sizeof out) - 1; ++k) {
    const unsigned char c = static_cast<unsigned char>(bytes[k]);
    out[k] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  out[k] = '\0';
}

#if defined(_WIN32)
inline bool is_float_trap(DWORD code) {
  switch (code) {
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case 0xC00002B4:  // STATUS_FLOAT_MULTIPLE_TRAPS (SSE)
    case 0xC00002B5:  // STATUS_FLOAT_MULTIPLE_FAULTS
      return true;
    default:
      return false;
  }
}

inline const char *fault_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "an access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "an illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "a privileged instruction";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "a misaligned access";
    case EXCEPTION_IN_PAGE_ERROR:
      return "an in-page error";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "an integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "an integer overflow";
    case EXCEPTION_STACK_OVERFLOW:
      return "a stack overflow";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "an array bounds fault";
    case EXCEPTION_BREAKPOINT:
      return "a breakpoint";
    case 0xC0000409:
      return "a fail-fast (security check)";
    default:
      return is_float_trap(code) ? "a floating-point trap" : nullptr;
  }
}

// In a run: ends the process where any thread faults, recording the
// exception. Any other exception is left to the handlers after this one.
inline LONG WINAPI on_fault(EXCEPTION_POINTERS *e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (fault_name(code) == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  note_fault(static_cast<int32_t>(code));
  TerminateProcess(GetCurrentProcess(), FAULT_STATUS);
  return EXCEPTION_CONTINUE_SEARCH;
}

// In a run: an exception nothing handled ends the process too, without
// the system's error reporting or debugger.
inline LONG WINAPI on_unhandled(EXCEPTION_POINTERS *e) {
  note_fault(static_cast<int32_t>(e->ExceptionRecord->ExceptionCode));
  TerminateProcess(GetCurrentProcess(), FAULT_STATUS);
  return EXCEPTION_EXECUTE_HANDLER;
}

inline double seconds_now() { return static_cast<double>(GetTickCount64()) / 1000.0; }
#else
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS};

inline const char *signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "a segmentation fault (SIGSEGV)";
    case SIGBUS:
      return "a bus error (SIGBUS)";
    case SIGILL:
      return "an illegal instruction (SIGILL)";
    case SIGFPE:
      return "a floating-point trap (SIGFPE)";
    case SIGTRAP:
      return "a trap (SIGTRAP)";
    case SIGABRT:
      return "an abort (SIGABRT)";
    case SIGSYS:
      return "a bad system call (SIGSYS)";
    case SIGKILL:
      return "a kill (SIGKILL)";
    case SIGTERM:
      return "a termination request (SIGTERM)";
    default:
      return nullptr;
  }
}

// The run's handler: records the signal and ends the run at once, with no
// core dump.
inline void on_fault(int sig) {
  note_fault(sig);
  _exit(FAULT_STATUS);
}

inline double seconds_now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
#endif

// Watches a run: a signature of everything that shows progress, and how
// long it has stayed the same.
class Watch {
public:
  Watch(const RunControl &c, const Limits &limits)
      : c_(c), limits_(limits), since_(seconds_now()), last_(signature()) {}

  // Whether the run has shown no progress for longer than it may; then
  // ending says which call, if one was running.
  bool stalled(Ending &ending) {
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

private:
  uint64_t signature() const {
    uint64_t s = c_.progress;
    for (const CallRecord &r : c_.records) {
      s = s * 1000003u + r.serial;
    }
    return s;
  }
  const RunControl &c_;
  Limits limits_;
  double since_;
  uint64_t last_;
};

}  // namespace isolation_detail

#if defined(_WIN32)
// In a Windows run's process: the shared memory named by the option's
// argument, mapped, with the fault handlers that end the process set up;
// nullptr where it cannot be mapped.
inline void *attach_isolated_run(const char *argument) {
  namespace d = isolation_detail;
  const HANDLE mapping =
      reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoull(argument, nullptr, 10)));
  void *base = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  if (base == nullptr) {
    return nullptr;
  }
  d::control = static_cast<RunControl *>(base);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  AddVectoredExceptionHandler(1, d::on_fault);
  SetUnhandledExceptionFilter(d::on_unhandled);
  d::control->progress = d::control->progress + 1;
  return base;
}
#endif

// Runs work(memory.base()) in isolation, watched with the limits, and says
// how it ended. The run's work marks its progress in the RunControl at the
// memory's start, which must be zeroed by the caller before each run. On
// Windows work is what the run's process does on its own (see above).
inline Ending run_isolated(SharedMemory &memory, void (*work)(void *), const Limits &limits) {
  namespace d = isolation_detail;
  Ending ending = {false, false, -1, 0.0, "", 0, ""};
  RunControl &c = *static_cast<RunControl *>(memory.base());
  fflush(stdout);
  fflush(stderr);
#if defined(_WIN32)
  (void)work;
  // The run's output: a file of its own, deleted when closed.
  wchar_t folder[MAX_PATH + 1], file[MAX_PATH + 1];
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE output = INVALID_HANDLE_VALUE;
  if (GetTempPathW(MAX_PATH + 1, folder) != 0 && GetTempFileNameW(folder, L"vxp", 0, file) != 0) {
    output = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherited, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
  const bool captured = output != INVALID_HANDLE_VALUE;
  if (!captured) {
    // Without a file to keep it in, the output is discarded, never shown.
    output = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         OPEN_EXISTING, 0, nullptr);
  }
  wchar_t program[32768];
  const DWORD n = GetModuleFileNameW(nullptr, program, 32768);
  // "PROGRAM" --velmorax-isolated-run=HANDLE, the handle in decimal.
  wchar_t command[32768 + 128] = L"\"";
  wcscat(command, program);
  wcscat(command, L"\" ");
  size_t at = wcslen(command);
  for (const char *o = ISOLATED_RUN_OPTION; *o != '\0'; ++o) {
    command[at++] = static_cast<wchar_t>(*o);
  }
  wchar_t digits[24];
  int count = 0;
  for (uintptr_t h = reinterpret_cast<uintptr_t>(memory.mapping()); count == 0 || h != 0; h /= 10) {
    digits[count++] = static_cast<wchar_t>(L'0' + h % 10);
  }
  while (count > 0) {
    command[at++] = digits[--count];
  }
  command[at] = L'\0';
  STARTUPINFOW start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = INVALID_HANDLE_VALUE;
  start.hStdOutput = output;
  start.hStdError = output;
  PROCESS_INFORMATION process;
  // Starting a process can fail for a moment on a loaded system (Wine
  // reports an internal error): a few tries, farther apart each time,
  // before the run is given up.
  bool started = false;
  DWORD error = ERROR_BAD_PATHNAME;
  for (int attempt = 0; n != 0 && n < 32768 && !started && attempt < d::START_ATTEMPTS; ++attempt) {
    if (attempt > 0) {
      Sleep(100u << attempt);
    }
    started = CreateProcessW(program, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                             &process) != 0;
    error = started ? 0 : GetLastError();
  }
  if (!started) {
    snprintf(ending.what, sizeof ending.what, "no process to run in (Windows error %lu)",
             static_cast<unsigned long>(error));
    if (output != INVALID_HANDLE_VALUE) {
      CloseHandle(output);
    }
    return ending;
  }
  CloseHandle(process.hThread);
  d::Watch watch(c, limits);
  while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    if (watch.stalled(ending)) {
      TerminateProcess(process.hProcess, d::FAULT_STATUS);
      WaitForSingleObject(process.hProcess, INFINITE);
      break;
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (captured) {
    LARGE_INTEGER size;
    char first[72];
    DWORD got = 0;
    if (GetFileSizeEx(output, &size) != 0) {
      ending.output_bytes = static_cast<long>(size.QuadPart);
    }
    SetFilePointer(output, 0, nullptr, FILE_BEGIN);
    if (ending.output_bytes > 0 && ReadFile(output, first, sizeof first, &got, nullptr) != 0) {
      d::printable(first, static_cast<long>(got), ending.output);
    }
  }
  if (output != INVALID_HANDLE_VALUE) {
    CloseHandle(output);
  }
  if (ending.timed_out) {
    return ending;
  }
  const DWORD code = static_cast<DWORD>(c.fault);
  if (status == 0 && c.finished == 1) {
    ending.completed = true;
  } else if (code != 0) {
    const char *name = d::fault_name(code);
    snprintf(ending.what, sizeof ending.what, "%s (exception 0x%08lX)",
             name != nullptr ? name : "an exception", static_cast<unsigned long>(code));
  } else if (status >= 0xC0000000u) {
    const char *name = d::fault_name(status);
    snprintf(ending.what, sizeof ending.what, "%s (exception 0x%08lX)",
             name != nullptr ? name : "an exception", static_cast<unsigned long>(status));
  } else {
    snprintf(ending.what, sizeof ending.what, "the process's exit with status %lu%s",
             static_cast<unsigned long>(status), status == 3 ? " (as abort() ends it)" : "");
  }
#else
  FILE *output = tmpfile();
  // Without a file to keep it in, the output is discarded, never shown.
  const int discard = output == nullptr ? open("/dev/null", O_WRONLY) : -1;
  int done[2];
  if (pipe(done) != 0) {
    snprintf(ending.what, sizeof ending.what, "no pipe to watch the run with (%s)",
             strerror(errno));
    if (output != nullptr) {
      fclose(output);
    }
    if (discard >= 0) {
      close(discard);
    }
    return ending;
  }
  // fork can fail for a moment on a loaded system (EAGAIN): a few tries,
  // farther apart each time, before the run is given up.
  pid_t child = fork();
  for (int attempt = 1; child < 0 && errno == EAGAIN && attempt < d::START_ATTEMPTS; ++attempt) {
    usleep(100000u << attempt);
    child = fork();
  }
  if (child == 0) {
    d::control = &c;
    close(done[0]);
    const int to = output != nullptr ? fileno(output) : discard;
    if (to < 0 || dup2(to, STDOUT_FILENO) < 0 || dup2(to, STDERR_FILENO) < 0) {
      close(STDOUT_FILENO);
      close(STDERR_FILENO);
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = d::on_fault;
    for (const int sig : d::FAULT_SIGNALS) {
      sigaction(sig, &action, nullptr);
    }
    c.progress = c.progress + 1;
    work(memory.base());
    c.finished = 1;
    fflush(nullptr);
    if (c.end_as_host == 1) {
      exit(0);
    }
    _exit(0);
  }
  close(done[1]);
  if (discard >= 0) {
    close(discard);
  }
  if (child < 0) {
    close(done[0]);
    snprintf(ending.what, sizeof ending.what, "no process to run in (%s)", strerror(errno));
    if (output != nullptr) {
      fclose(output);
    }
    return ending;
  }
  // The pipe's other end closes when the run ends.
  d::Watch watch(c, limits);
  for (;;) {
    pollfd ended = {done[0], POLLIN, 0};
    const int ready = poll(&ended, 1, 50);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      break;
    }
    if (watch.stalled(ending)) {
      kill(child, SIGKILL);
      break;
    }
  }
  close(done[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) {
    fseek(output, 0, SEEK_END);
    ending.output_bytes = ftell(output);
    char first[72];
    rewind(output);
    const size_t got = fread(first, 1, sizeof first, output);
    d::printable(first, static_cast<long>(got), ending.output);
    fclose(output);
  }
  if (ending.timed_out) {
    return ending;
  }
  int sig = c.fault;  // where the run's handler caught it
  if (sig == 0 && WIFSIGNALED(status)) {
    sig = WTERMSIG(status);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && c.finished == 1) {
    ending.completed = true;
  } else if (sig != 0) {
    const char *name = d::signal_name(sig);
    if (name != nullptr) {
      snprintf(ending.what, sizeof ending.what, "%s", name);
    } else {
      snprintf(ending.what, sizeof ending.what, "signal %d", sig);
    }
  } else {
    snprintf(ending.what, sizeof ending.what, "the process's exit with status %d",
             WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
#endif
  return ending;
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_ISOLATION_H
