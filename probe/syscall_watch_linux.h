// Watching the system calls a call of the module makes, whatever code
// makes them: the module's own, a library it uses, a `syscall` instruction
// of its own. On Linux x86-64 a run's process installs, before it loads
// the module, a seccomp filter that hands each system call of its threads
// to this program (SECCOMP_RET_USER_NOTIF), which answers it in a thread of
// its own: where the calling thread's record (call_record.h) says a call
// runs, the system call is refused (EPERM) and noted in the run's
// RunControl with the call; otherwise it goes on as made. The filter lets
// three system calls through without asking: exit and exit_group, so that a
// process or thread always ends when it asks (a call that ends the process
// is reported as such), and rt_sigreturn, the return from a signal
// handler. Each other system call of the run costs a round trip to this
// program; a run makes few outside its calls and a good module none within.
//
// The filter's listener is handed to this program over a socket pair made
// before the fork: the one sendmsg() on the run's end of it is let through
// too. The run installs the filter only once the thread that answers has
// said it is ready, so that no system call ever waits for an answer that
// cannot come; a run's death closes what it holds, and this program's
// thread always ends when asked.
//
// Where the watch cannot be used, RunControl::system_calls says why: a
// sanitizer's build (its run-time library makes system calls of its own
// within calls), under valgrind, off Linux x86-64 (qemu-user runs other
// architectures' programs), or where the system refuses the filter (an
// older kernel, a container's own filter, qemu-user). Windows runs have no
// such watch. C headers only.
#ifndef VELMORAX_PROBE_SYSCALL_WATCH_LINUX_H
#define VELMORAX_PROBE_SYSCALL_WATCH_LINUX_H

#if !defined(_WIN32)
#include <pthread.h>

#include "run_control.h"

namespace velmorax_probe {

// The watch of one run, made by this program before it forks the run's
// process; the process has a copy.
class SystemCallWatch {
public:
  // Where the run's system calls cannot be watched, says why in
  // c.system_calls; otherwise makes the socket pair and a pipe to stop the
  // answering thread with.
  explicit SystemCallWatch(RunControl &c);
  ~SystemCallWatch() { stop(); }
  SystemCallWatch(const SystemCallWatch &) = delete;
  SystemCallWatch &operator=(const SystemCallWatch &) = delete;

  // In the run's process, before it loads the module: waits for this
  // program's thread, installs the filter (with TSYNC) and hands its
  // listener over; where the system refuses, says why and goes on unwatched.
  void install();
  // In this program, once the run's process is started: starts the thread
  // that answers its system calls.
  void supervise();
  // In this program, once the run's process has ended: ends the thread.
  void stop();

  // The thread's work.
  void answer_run();

private:
  void not_watched(const char *format, int error);
  RunControl &c_;
  int handover_[2] = {-1, -1};  // [0] this program's end, [1] the run's
  int wake_[2] = {-1, -1};      // a byte written to [1] ends the thread
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace velmorax_probe

#endif
#endif  // VELMORAX_PROBE_SYSCALL_WATCH_LINUX_H
