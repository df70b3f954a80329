// Running a part of a verification on Windows: this program started again
// with ISOLATED_RUN_OPTION and the handle of the shared memory, what
// isolation.h declares there. C headers only.
#if defined(_WIN32)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "isolation.h"
#include "run_watch.h"

namespace velmorax_probe {

namespace {

bool is_float_trap(DWORD code) {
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

const char *fault_name(DWORD code) {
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
LONG WINAPI on_fault(EXCEPTION_POINTERS *e) {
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
LONG WINAPI on_unhandled(EXCEPTION_POINTERS *e) {
  note_fault(static_cast<int32_t>(e->ExceptionRecord->ExceptionCode));
  TerminateProcess(GetCurrentProcess(), FAULT_STATUS);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Where a run's standard output and error go: a file of its own, deleted
// when closed, or without one, NUL (discarded, never shown).
struct Output {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool captured = false;
  Output() {
    wchar_t folder[MAX_PATH + 1], file[MAX_PATH + 1];
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    if (GetTempPathW(MAX_PATH + 1, folder) != 0 && GetTempFileNameW(folder, L"vxp", 0, file) != 0) {
      handle = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    captured = handle != INVALID_HANDLE_VALUE;
    if (!captured) {
      handle = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
    }
  }
  ~Output() {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  // Its size and first bytes, into ending.
  void read_into(Ending &ending) const {
    if (!captured) {
      return;
    }
    LARGE_INTEGER size;
    char first[72];
    DWORD got = 0;
    if (GetFileSizeEx(handle, &size) != 0) {
      ending.output_bytes = static_cast<long>(size.QuadPart);
    }
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    if (ending.output_bytes > 0 && ReadFile(handle, first, sizeof first, &got, nullptr) != 0) {
      printable(first, static_cast<long>(got), ending.output);
    }
  }
};

// "PROGRAM" --velmorax-isolated-run=HANDLE, the handle in decimal, into
// command; false where this program's path cannot be had.
bool run_command(const SharedMemory &memory, wchar_t (&program)[32768],
                 wchar_t (&command)[32768 + 128]) {
  const DWORD n = GetModuleFileNameW(nullptr, program, 32768);
  if (n == 0 || n >= 32768) {
    return false;
  }
  wcscpy(command, L"\"");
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
  return true;
}

// A job that ends every process in it once its last handle is closed, or
// nullptr where the system makes none.
HANDLE job_that_kills_on_close() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                                sizeof limits) == 0) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Starts the run's process, its output to output, in the job where there
// is one: every process it starts is in the job too, and is ended with it
// when the run has ended. Starting a process can fail for a moment on a
// loaded system (Wine reports an internal error): a few tries, farther
// apart each time, before the run is given up. Returns 0, or the Windows
// error.
DWORD start_run(const SharedMemory &memory, HANDLE output, HANDLE job,
                PROCESS_INFORMATION &process) {
  static wchar_t program[32768];
  static wchar_t command[32768 + 128];
  if (!run_command(memory, program, command)) {
    return ERROR_BAD_PATHNAME;
  }
  STARTUPINFOW start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = INVALID_HANDLE_VALUE;
  start.hStdOutput = output;
  start.hStdError = output;
  DWORD error = ERROR_BAD_PATHNAME;
  for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
    if (attempt > 0) {
      Sleep(100u << attempt);
    }
    // Suspended until it is in the job, so that nothing it starts escapes it.
    if (CreateProcessW(program, command, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                       &start, &process) != 0) {
      if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
      }
      ResumeThread(process.hThread);
      return 0;
    }
    error = GetLastError();
  }
  return error;
}

// Seconds in a FILETIME's 100 ns units.
double seconds_of(const FILETIME &f) {
  return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                             f.dwLowDateTime) *
         1e-7;
}

// The run's times as Windows gives them: each recorded thread's time on a
// CPU, and the process's as their sum (Wine gives its caller's own for
// another process). Windows keeps no time a thread waited for a CPU: of a
// thread's time off a CPU, the part during which the machine had no CPU
// idle (GetSystemTimes) is taken as waiting, up to nine tenths of the
// time, so that a call that sleeps while the machine idles counts as the
// module's, one held up by a busy machine does not, and one that sleeps
// for ever still reaches the time limit. Wine's idle time stays still, as
// if the machine were always busy: there a call's time is its time on a
// CPU or a tenth of its time, whichever is longer.
class RunClock {
public:
  RunClock() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    cpus_ = system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
    idle_ = system_idle();
    looked_ = seconds_now();
  }
  RunClock(const RunClock &) = delete;
  RunClock &operator=(const RunClock &) = delete;
  ~RunClock() {
    for (HANDLE h : threads_) {
      if (h != nullptr) {
        CloseHandle(h);
      }
    }
  }

  void read(const RunControl &c, RunTimes &times) {
    times = RunTimes{};
    FILETIME created, ended, kernel, user;
    const double now = seconds_now(), idle = system_idle();
    const double elapsed = now - looked_;
    const double busy = elapsed - (idle - idle_) / cpus_;  // no CPU idle, at most
    const double most = 0.9 * elapsed < busy ? 0.9 * elapsed : busy;
    looked_ = now;
    idle_ = idle;
    for (int i = 0; i < MAX_CALLERS; ++i) {
      const DWORD id = static_cast<DWORD>(c.records[i].thread);
      if (id != ids_[i]) {
        if (threads_[i] != nullptr) {
          CloseHandle(threads_[i]);
        }
        threads_[i] = id != 0 ? OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id) : nullptr;
        ids_[i] = id;
        cpu_[i] = -1.0;
      }
      if (threads_[i] == nullptr ||
          GetThreadTimes(threads_[i], &created, &ended, &kernel, &user) == 0) {
        continue;
      }
      const double cpu = seconds_of(kernel) + seconds_of(user);
      const double off = cpu_[i] >= 0.0 ? elapsed - (cpu - cpu_[i]) : 0.0;
      waited_[i] += off < most ? (off > 0.0 ? off : 0.0) : (most > 0.0 ? most : 0.0);
      cpu_[i] = cpu;
      times.process_known = true;
      times.process_cpu += cpu;
      times.known[i] = true;
      times.cpu[i] = cpu;
      times.waited[i] = waited_[i];
    }
  }

private:
  static double system_idle() {
    // Looked up by name: not every set of Windows headers declares it.
    using SystemTimes = BOOL(WINAPI *)(FILETIME *, FILETIME *, FILETIME *);
    const SystemTimes get = reinterpret_cast<SystemTimes>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimes")));
    FILETIME idle, kernel, user;
    return get != nullptr && get(&idle, &kernel, &user) != 0 ? seconds_of(idle) : 0.0;
  }
  double cpus_ = 1.0;
  double idle_ = 0.0;
  double looked_ = 0.0;
  HANDLE threads_[MAX_CALLERS] = {};
  DWORD ids_[MAX_CALLERS] = {};
  double cpu_[MAX_CALLERS] = {};
  double waited_[MAX_CALLERS] = {};
};

// How a run that was not stopped here ended, from its exit status.
void judge(const RunControl &c, DWORD status, Ending &ending) {
  const DWORD code = static_cast<DWORD>(c.fault);
  if (status == 0 && c.finished == 1) {
    ending.completed = true;
  } else if (code != 0 || status >= 0xC0000000u) {
    const DWORD shown = code != 0 ? code : status;
    const char *name = fault_name(shown);
    snprintf(ending.what, sizeof ending.what, "%s (exception 0x%08lX)",
             name != nullptr ? name : "an exception", static_cast<unsigned long>(shown));
  } else if (c.exit_called != 0 || status != 0 || !EXIT_NOTED) {
    snprintf(ending.what, sizeof ending.what, "the process's exit with status %lu%s",
             static_cast<unsigned long>(status), status == 3 ? " (as abort() ends it)" : "");
  } else {
    ending.unexplained = true;
    snprintf(ending.what, sizeof ending.what,
             "the process's end with status 0, not through exit() nor a fault seen here");
  }
}

}  // namespace

bool SharedMemory::open(size_t bytes) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const unsigned long long size = bytes;
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE,
                                static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  base_ = mapping_ != nullptr ? MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, bytes) : nullptr;
  return base_ != nullptr;
}

void *attach_isolated_run(const char *argument) {
  const HANDLE mapping =
      reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoull(argument, nullptr, 10)));
  void *base = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
  if (base == nullptr) {
    return nullptr;
  }
  RunControl *const control = static_cast<RunControl *>(base);
  set_fault_record(control);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  AddVectoredExceptionHandler(1, on_fault);
  SetUnhandledExceptionFilter(on_unhandled);
  control->progress = control->progress + 1;
  return base;
}

Ending run_isolated(SharedMemory &memory, void (*)(void *), const Limits &limits) {
  Ending ending = no_ending();
  RunControl &c = *static_cast<RunControl *>(memory.base());
  fflush(stdout);
  fflush(stderr);
  const Output output;
  PROCESS_INFORMATION process;
  const HANDLE job = job_that_kills_on_close();
  const DWORD error = start_run(memory, output.handle, job, process);
  if (error != 0) {
    if (job != nullptr) {
      CloseHandle(job);
    }
    snprintf(ending.what, sizeof ending.what, "no process to run in (Windows error %lu)",
             static_cast<unsigned long>(error));
    return ending;
  }
  CloseHandle(process.hThread);
  Watch watch(c, limits);
  {
    RunClock clock;
    RunTimes times;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
      clock.read(c, times);
      if (watch.stalled(ending, times)) {
        TerminateProcess(process.hProcess, FAULT_STATUS);
        WaitForSingleObject(process.hProcess, INFINITE);
        break;
      }
    }
  }
  watch.summarize(ending);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (job != nullptr) {
    CloseHandle(job);  // ends whatever the run's process left running
  }
  output.read_into(ending);
  if (!ending.timed_out) {
    judge(c, status, ending);
  }
  return ending;
}

}  // namespace velmorax_probe
#endif
