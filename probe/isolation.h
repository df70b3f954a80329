// Running a group of calls so that a fault in the module cannot end the
// verification: on POSIX systems in a child process, on Windows in a thread
// of its own that a vectored exception handler ends where the module faults
// (an access violation, an illegal instruction, a trapped floating-point
// exception). Either way the verification learns how the run ended, reports
// it and goes on with the next group. What the run finds, it writes to
// memory from shared_memory(), which the verification reads afterwards.
// C headers only.
#ifndef VELMORAX_PROBE_ISOLATION_H
#define VELMORAX_PROBE_ISOLATION_H

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmorax_probe {

// How an isolated run ended.
struct Ending {
  bool completed;  // the function returned
  char what[96];   // otherwise how it ended: "a segmentation fault (SIGSEGV)"
};

// Zeroed memory that a run in isolation writes and this program reads once
// the run has ended; kept for the life of the process.
inline void *shared_memory(size_t bytes) {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
#endif
}

namespace isolation_detail {

// The exit status of a run that a fault ended, and the fault: in shared
// memory, written by the fault handler.
constexpr int FAULT_STATUS = 86;

#if defined(_WIN32)
inline volatile DWORD *fault_code = nullptr;
inline DWORD verifying_thread = 0;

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
    default:
      return is_float_trap(code) ? "a floating-point trap" : nullptr;
  }
}

// Ends a thread other than the verifying one where it faults. Any other
// exception is left to the handlers after this one.
inline LONG WINAPI on_fault(EXCEPTION_POINTERS *e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  if (GetCurrentThreadId() == verifying_thread || fault_name(code) == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  *fault_code = code;
  ExitThread(FAULT_STATUS);
}

struct Job {
  void (*fn)(void *);
  void *arg;
};

inline DWORD WINAPI run_job(LPVOID job) {
  static_cast<Job *>(job)->fn(static_cast<Job *>(job)->arg);
  return 0;
}
#else
inline volatile sig_atomic_t *fault_signal = nullptr;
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
    default:
      return nullptr;
  }
}

// The child's handler: records the signal and ends the child at once, with
// no core dump.
inline void on_fault(int sig) {
  *fault_signal = sig;
  _exit(FAULT_STATUS);
}
#endif

}  // namespace isolation_detail

// Runs fn(arg) in isolation and says how it ended. What fn writes to out
// reaches out in order with what this program writes before and after.
inline Ending run_isolated(void (*fn)(void *), void *arg, FILE *out) {
  namespace d = isolation_detail;
  Ending ending = {false, ""};
  fflush(out);
#if defined(_WIN32)
  if (d::fault_code == nullptr) {
    d::fault_code = static_cast<volatile DWORD *>(shared_memory(sizeof(DWORD)));
  }
  *d::fault_code = 0;
  d::verifying_thread = GetCurrentThreadId();
  void *handler = AddVectoredExceptionHandler(1, d::on_fault);
  d::Job job = {fn, arg};
  const HANDLE thread = CreateThread(nullptr, 0, d::run_job, &job, 0, nullptr);
  DWORD status = 0;
  if (thread == nullptr) {
    snprintf(ending.what, sizeof ending.what, "no thread to run in (Windows error %lu)",
             static_cast<unsigned long>(GetLastError()));
  } else {
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &status);
    CloseHandle(thread);
  }
  RemoveVectoredExceptionHandler(handler);
  fflush(out);
  if (thread == nullptr) {
    return ending;
  }
  const DWORD code = *d::fault_code;
  if (status == 0 && code == 0) {
    ending.completed = true;
  } else if (code != 0) {
    snprintf(ending.what, sizeof ending.what, "%s (exception 0x%08lX)", d::fault_name(code),
             static_cast<unsigned long>(code));
  } else {
    snprintf(ending.what, sizeof ending.what, "the thread's exit with status %lu",
             static_cast<unsigned long>(status));
  }
#else
  if (d::fault_signal == nullptr) {
    d::fault_signal = static_cast<volatile sig_atomic_t *>(shared_memory(sizeof(sig_atomic_t)));
  }
  *d::fault_signal = 0;
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = d::on_fault;
    for (const int sig : d::FAULT_SIGNALS) {
      sigaction(sig, &action, nullptr);
    }
    fn(arg);
    fflush(out);
    _exit(0);
  }
  if (child < 0) {
    snprintf(ending.what, sizeof ending.what, "no process to run in (%s)", strerror(errno));
    return ending;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int sig = *d::fault_signal;  // where the child's handler caught it
  if (sig == 0 && WIFSIGNALED(status)) {
    sig = WTERMSIG(status);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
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
