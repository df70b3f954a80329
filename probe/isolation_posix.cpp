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

#include "isolation.h"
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
  if (c.end_as_host == 1) {
    exit(0);
  }
  _exit(0);
}

// Waits for the run's end, which closes the pipe's other end, or for it
// to stall, which ends it.
void wait_for(pid_t child, int done, const RunControl &c, const Limits &limits, Ending &ending) {
  Watch watch(c, limits);
  for (;;) {
    pollfd ended = {done, POLLIN, 0};
    const int ready = poll(&ended, 1, 50);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      break;
    }
    if (watch.stalled(ending)) {
      kill(child, SIGKILL);
      break;
    }
  }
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
  } else {
    snprintf(ending.what, sizeof ending.what, "the process's exit with status %d",
             WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
}

}  // namespace

bool SharedMemory::open(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  base_ = p == MAP_FAILED ? nullptr : p;
  return base_ != nullptr;
}

Ending run_isolated(SharedMemory &memory, void (*work)(void *), const Limits &limits) {
  Ending ending = {false, false, -1, 0.0, "", 0, ""};
  RunControl &c = *static_cast<RunControl *>(memory.base());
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
