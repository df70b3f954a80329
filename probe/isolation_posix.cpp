// Running a part of a verification in a forked child on POSIX systems: what
// isolation.h declares there. C headers only.
#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "isolation.h"
#include "process_state.h"
#include "run_watch.h"
#include "syscall_watch_linux.h"

namespace velmorax_probe {

namespace {

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS};

const char *signal_name(int sig) {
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
void on_fault(int sig) {
  note_fault(sig);
  _exit(FAULT_STATUS);
}

// Where a run's standard output and error go: a file of its own, or
// without one, nowhere.
struct Output {
  FILE *file = tmpfile();
  int discard = file == nullptr ? open("/dev/null", O_WRONLY) : -1;
  void close_discard() {
    if (discard >= 0) {
      close(discard);
      discard = -1;
    }
  }
  ~Output() {
    if (file != nullptr) {
      fclose(file);
    }
    close_discard();
  }
};

// The most processes a run may leave: enough for any module, bounded so
// that ending them always ends.
constexpr int MAX_LEFT = 256;

// Whether pid is among the first n of pids.
bool among(const int *pids, int n, int pid) {
  for (int i = 0; i < n && i < MAX_LEFT; ++i) {
    if (pids[i] == pid) {
      return true;
    }
  }
  return false;
}

// Ends every process a run left: in this program once the run's own
// process has ended (on Linux this program is their subreaper, so each one
// whose parent ends becomes a child of this program), and in the run as
// its work ends. The children that were not there before (those listed in
// had) are killed and collected, and again for those that the killed ones
// leave to it, until none is left.
void end_descendants(const int *had, int had_count) {
  for (int round = 0; round < MAX_LEFT; ++round) {
    int pids[MAX_LEFT];
    const int n = child_processes(pids, MAX_LEFT);
    if (n < 0) {
      // The system lists no children: those already ended are collected.
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return;
    }
    int ended = 0;
    for (int i = 0; i < n && i < MAX_LEFT; ++i) {
      if (!among(had, had_count, pids[i])) {
        kill(pids[i], SIGKILL);
        while (waitpid(pids[i], nullptr, 0) < 0 && errno == EINTR) {
        }
        ++ended;
      }
    }
    if (ended == 0) {
      return;
    }
  }
}

// In the forked child: the run itself, which never returns.
[[noreturn]] void run_child(RunControl &c, void *base, void (*work)(void *), const Output &output,
                            int done_reader, SystemCallWatch &system_calls) {
  set_fault_record(&c);
  close(done_reader);
  const int to = output.file != nullptr ? fileno(output.file) : output.discard;
  if (to < 0 || dup2(to, STDOUT_FILENO) < 0 || dup2(to, STDERR_FILENO) < 0) {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_fault;
  for (const int sig : FAULT_SIGNALS) {
    sigaction(sig, &action, nullptr);
  }
  system_calls.install();
  c.progress = c.progress + 1;
  work(base);
  c.finished = 1;
  fflush(nullptr);
  // What the module started in this process ends with the run: where this
  // program cannot be its runs' subreaper (qemu-user refuses it), this is
  // what ends it.
  end_descendants(nullptr, 0);
  if (c.end_as_host == 1) {
    exit(0);
  }
  _exit(0);
}

// The text of a small file, or "" where it cannot be read.
void read_text(const char *path, char (&text)[512]) {
  text[0] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t n = read(fd, text, sizeof text - 1);
    text[n > 0 ? n : 0] = '\0';
    close(fd);
  }
}

// The run's times from /proc (Linux): the process's CPU time from its
// stat, and each recorded thread's time on a CPU and waiting for one from
// its schedstat. Elsewhere none is known.
void read_times(pid_t child, const RunControl &c, RunTimes &times) {
  times = RunTimes{};
  char path[64], text[512];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(child));
  read_text(path, text);
  const char *fields = strrchr(text, ')');  // after the command's name, which may hold anything
  unsigned long long user = 0, system = 0;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (fields != nullptr && ticks > 0 &&
      sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
             &system) == 2) {
    times.process_known = true;
    times.process_cpu = static_cast<double>(user + system) / static_cast<double>(ticks);
  }
  for (int i = 0; i < MAX_CALLERS; ++i) {
    const int32_t thread = c.records[i].thread;
    unsigned long long on_cpu = 0, waited = 0;
    if (thread <= 0) {
      continue;
    }
    snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", static_cast<int>(child),
             static_cast<int>(thread));
    read_text(path, text);
    times.known[i] = sscanf(text, "%llu %llu", &on_cpu, &waited) == 2;
    times.cpu[i] = static_cast<double>(on_cpu) * 1e-9;
    times.waited[i] = static_cast<double>(waited) * 1e-9;
  }
}

// Whether the run's process has ended, left for waitpid to collect.
bool has_ended(pid_t child) {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

// Waits for the run's end, which closes the pipe's other end (unless a
// process the module started holds it open: the run's own end is looked
// for too), or for it to stall, which ends it.
void wait_for(pid_t child, int done, const RunControl &c, const Limits &limits, Ending &ending) {
  Watch watch(c, limits);
  for (;;) {
    pollfd ended = {done, POLLIN, 0};
    const int ready = poll(&ended, 1, 50);
    if (ready > 0 || (ready < 0 && errno != EINTR) || has_ended(child)) {
      break;
    }
    RunTimes times;
    read_times(child, c, times);
    if (watch.stalled(ending, times)) {
      kill(child, SIGKILL);
      break;
    }
  }
  watch.summarize(ending);
}

// How a run that was not stopped here ended, from its status.
void judge(const RunControl &c, int status, Ending &ending) {
  int sig = c.fault;  // where the run's handler caught it
  if (sig == 0 && WIFSIGNALED(status)) {
    sig = WTERMSIG(status);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && c.finished == 1) {
    ending.completed = true;
  } else if (sig != 0) {
    const char *name = signal_name(sig);
    if (name != nullptr) {
      snprintf(ending.what, sizeof ending.what, "%s", name);
    } else {
      snprintf(ending.what, sizeof ending.what, "signal %d", sig);
    }
  } else if (c.exit_called != 0 || !WIFEXITED(status)) {
    snprintf(ending.what, sizeof ending.what, "the process's exit with status %d",
             WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  } else {
    ending.unexplained = true;
    snprintf(ending.what, sizeof ending.what,
             "the process's end with status %d, not through exit() nor a fault seen here",
             WEXITSTATUS(status));
  }
}

}  // namespace

bool SharedMemory::open(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  base_ = p == MAP_FAILED ? nullptr : p;
  return base_ != nullptr;
}

Ending run_isolated(SharedMemory &memory, void (*work)(void *), const Limits &limits) {
  Ending ending = no_ending();
  RunControl &c = *static_cast<RunControl *>(memory.base());
#if defined(PR_SET_CHILD_SUBREAPER)
  // Once: what a run's process leaves when it ends becomes this program's
  // to end, rather than init's.
  static const int subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  (void)subreaper;
#endif
  int had[MAX_LEFT];
  const int had_count = child_processes(had, MAX_LEFT);
  fflush(stdout);
  fflush(stderr);
  Output output;
  SystemCallWatch system_calls(c);
  int done[2];
  if (pipe(done) != 0) {
    snprintf(ending.what, sizeof ending.what, "no pipe to watch the run with (%s)",
             strerror(errno));
    return ending;
  }
  // fork can fail for a moment on a loaded system (EAGAIN): a few tries,
  // farther apart each time, before the run is given up.
  pid_t child = fork();
  for (int attempt = 1; child < 0 && errno == EAGAIN && attempt < START_ATTEMPTS; ++attempt) {
    usleep(100000u << attempt);
    child = fork();
  }
  if (child == 0) {
    run_child(c, memory.base(), work, output, done[0], system_calls);
  }
  if (child > 0) {
    system_calls.supervise();
  }
  close(done[1]);
  output.close_discard();
  if (child < 0) {
    close(done[0]);
    snprintf(ending.what, sizeof ending.what, "no process to run in (%s)", strerror(errno));
    return ending;
  }
  wait_for(child, done[0], c, limits, ending);
  close(done[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  system_calls.stop();
  end_descendants(had, had_count);
  if (output.file != nullptr) {
    fseek(output.file, 0, SEEK_END);
    ending.output_bytes = ftell(output.file);
    char first[72];
    rewind(output.file);
    const size_t got = fread(first, 1, sizeof first, output.file);
    printable(first, static_cast<long>(got), ending.output);
  }
  if (!ending.timed_out) {
    judge(c, status, ending);
  }
  return ending;
}

}  // namespace velmorax_probe
#endif
