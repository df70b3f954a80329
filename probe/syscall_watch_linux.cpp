// What syscall_watch_linux.h declares: the filter, the handing over of its
// listener and the thread that answers a run's system calls. C headers
// only.
#if !defined(_WIN32)
#include "syscall_watch_linux.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "run_watch.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORAX_PROBE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VELMORAX_PROBE_SANITIZED 1
#endif
#endif

#if defined(__linux__) && defined(__x86_64__) && !defined(__ILP32__) && \
    !defined(VELMORAX_PROBE_SANITIZED)
#define VELMORAX_PROBE_SYSTEM_CALL_WATCH 1
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#endif

namespace velmorax_probe {

namespace {

void *answering_thread(void *watch) {
  static_cast<SystemCallWatch *>(watch)->answer_run();
  return nullptr;
}

void close_pair(int (&fds)[2]) {
  for (int &fd : fds) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

}  // namespace

#if defined(VELMORAX_PROBE_SYSTEM_CALL_WATCH)
namespace {

// Linux 6.6 and later answer a notification on the CPU that made it, where
// the listener asks (headers from before then lack the names).
#if !defined(SECCOMP_IOCTL_NOTIF_SET_FLAGS)
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif

// Room for the kernel's notification and reply, which may be larger than
// this program's headers say (SECCOMP_GET_NOTIF_SIZES).
constexpr size_t NOTIFICATION_ROOM = 512;

long seccomp_call(unsigned operation, unsigned flags, void *argument) {
  return syscall(SYS_seccomp, operation, flags, argument);
}

// The name of an x86-64 system call, from the C library's header
// (CMakeLists.txt writes the list), or nullptr.
const char *system_call_name(int number) {
  switch (number) {
#define SYSTEM_CALL(name, number) \
  case number:                    \
    return #name;
#include "system_call_names.def"
#undef SYSTEM_CALL
    default:
      return nullptr;
  }
}

// Whether a system call manages the process's own memory. Within a call
// such a call is named but let through: refused, it makes the C library's
// allocator try again on every call (in the threads group, millions of
// round trips), while it changes nothing outside the process.
bool manages_memory(const seccomp_data &data) {
  if (data.arch != AUDIT_ARCH_X86_64) {
    return false;
  }
  switch (data.nr) {
    case __NR_brk:
    case __NR_mmap:
    case __NR_munmap:
    case __NR_mremap:
    case __NR_mprotect:
    case __NR_madvise:
      return true;
    default:
      return false;
  }
}

// Notes a system call that a call made, once per system call, with the
// first call that made it.
void note(SystemCalls &s, const seccomp_data &data, const CallRecord &call) {
  const bool x32 = data.arch == AUDIT_ARCH_X86_64 && (data.nr & __X32_SYSCALL_BIT) != 0;
  const int32_t abi = data.arch == AUDIT_ARCH_X86_64 ? (x32 ? 2 : 0) : 1;
  const int32_t number = x32 ? static_cast<int32_t>(data.nr & ~__X32_SYSCALL_BIT) : data.nr;
  for (int i = 0; i < s.noted; ++i) {
    if (s.uses[i].number == number && s.uses[i].abi == abi) {
      return;
    }
  }
  if (s.noted >= MAX_SYSTEM_CALLS) {
    return;
  }
  SystemCallUse &u = s.uses[s.noted];
  u.number = number;
  u.abi = abi;
  u.refused = !manages_memory(data);
  const char *name = abi == 0 ? system_call_name(number) : nullptr;
  if (name != nullptr) {
    snprintf(u.what, sizeof u.what, "%s (number %d)", name, number);
  } else {
    snprintf(u.what, sizeof u.what, "number %d%s", number,
             abi == 1   ? " of 32-bit x86 (int 0x80)"
             : abi == 2 ? " of x32"
                        : "");
  }
  copy_call(u.call, call);
  s.noted = s.noted + 1;
}

// The record of the run's thread tid, or nullptr (a thread that calls no
// procedure, or another process).
const CallRecord *record_of(const RunControl &c, uint32_t tid) {
  for (const CallRecord &r : c.records) {
    if (tid != 0 && r.thread == static_cast<int32_t>(tid)) {
      return &r;
    }
  }
  return nullptr;
}

// Answers one system call waiting at listener: noted where its thread is in
// a call, and there refused unless it manages memory; else let go on.
// Nothing of the caller's memory is read, so that the answer needs no check
// that the notification is still valid (SECCOMP_IOCTL_NOTIF_ID_VALID). A caller ended meanwhile
// makes either ioctl fail with ENOENT, which leaves nothing to do.
void answer_one(RunControl &c, int listener) {
  alignas(8) unsigned char request[NOTIFICATION_ROOM] = {};
  alignas(8) unsigned char response[NOTIFICATION_ROOM] = {};
  auto *n = reinterpret_cast<seccomp_notif *>(request);
  auto *r = reinterpret_cast<seccomp_notif_resp *>(response);
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, n) != 0) {
    return;
  }
  r->id = n->id;
  const CallRecord *record = record_of(c, n->pid);
  const bool within_a_call = record != nullptr && in_call(record);
  if (within_a_call) {
    note(c.system_calls, n->data, *record);
  }
  if (within_a_call && !manages_memory(n->data)) {
    r->error = -EPERM;
  } else {
    r->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  }
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, r);
}

// Waits for fd to be readable; false where a byte at wake, or an error,
// says to stop.
bool wait_readable(int fd, int wake) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(p, 2, -1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    return ready > 0 && p[1].revents == 0 && (p[0].revents & POLLIN) != 0;
  }
}

// A message of one byte with room beside it for one file descriptor, as
// the listener is handed over. Not copied: it points into itself.
struct FdMessage {
  char byte = 0;
  iovec data = {&byte, 1};
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  msghdr m = {};
  FdMessage() {
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    m.msg_control = room;
    m.msg_controllen = sizeof room;
  }
  FdMessage(const FdMessage &) = delete;
  FdMessage &operator=(const FdMessage &) = delete;
};

// The listener the run sends over socket, or -1 where it sends none (it
// could not install the filter and said why, or it ended).
int receive_listener(int socket, int wake) {
  if (!wait_readable(socket, wake)) {
    return -1;
  }
  FdMessage f;
  const cmsghdr *h = recvmsg(socket, &f.m, MSG_CMSG_CLOEXEC) == 1 ? CMSG_FIRSTHDR(&f.m) : nullptr;
  int listener = -1;
  if (h != nullptr && h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) {
    memcpy(&listener, CMSG_DATA(h), sizeof listener);
  }
  return listener;
}

// Sends listener over socket.
bool send_listener(int socket, int listener) {
  FdMessage f;
  f.byte = 1;
  cmsghdr *h = CMSG_FIRSTHDR(&f.m);
  h->cmsg_level = SOL_SOCKET;
  h->cmsg_type = SCM_RIGHTS;
  h->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(h), &listener, sizeof listener);
  return sendmsg(socket, &f.m, MSG_NOSIGNAL) == 1;
}

// Installs the filter: every system call of the process's threads goes to
// the listener it returns, but exit, exit_group, rt_sigreturn and the
// sendmsg() on socket that hands the listener over. -1 and errno where the
// system refuses.
int install_filter(int socket) {
  constexpr uint32_t low = offsetof(seccomp_data, args);  // args[0]'s low half
  const sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 10),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 7, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 6, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendmsg, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(socket), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
  };
  sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]),
                       const_cast<sock_filter *>(program)};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return -1;
  }
  return static_cast<int>(seccomp_call(SECCOMP_SET_MODE_FILTER,
                                       SECCOMP_FILTER_FLAG_NEW_LISTENER |
                                           SECCOMP_FILTER_FLAG_TSYNC |
                                           SECCOMP_FILTER_FLAG_TSYNC_ESRCH,
                                       &filter));
}

}  // namespace

SystemCallWatch::SystemCallWatch(RunControl &c) : c_(c) {
  const char *preload = getenv("LD_PRELOAD");
  seccomp_notif_sizes sizes = {};
  if (preload != nullptr && strstr(preload, "vgpreload") != nullptr) {
    snprintf(c_.system_calls.not_watched, sizeof c_.system_calls.not_watched, "under valgrind");
  } else if (seccomp_call(SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
    not_watched("the system refuses seccomp (%s)", errno);
  } else if (sizes.seccomp_notif > NOTIFICATION_ROOM ||
             sizes.seccomp_notif_resp > NOTIFICATION_ROOM) {
    snprintf(c_.system_calls.not_watched, sizeof c_.system_calls.not_watched,
             "the kernel's notifications are larger than this program knows");
  } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handover_) != 0 ||
             pipe2(wake_, O_CLOEXEC) != 0) {
    not_watched("no socket or pipe to watch them with (%s)", errno);
    close_pair(handover_);
    close_pair(wake_);
  }
}

void SystemCallWatch::install() {
  if (handover_[1] < 0) {
    return;
  }
  close(handover_[0]);
  close_pair(wake_);
  const int socket = handover_[1];
  char ready = 0;
  ssize_t got = 0;
  while ((got = read(socket, &ready, 1)) < 0 && errno == EINTR) {
  }
  if (got != 1) {
    close(socket);  // this program has no thread to answer, and said why
    return;
  }
  const int listener = install_filter(socket);
  if (listener < 0) {
    not_watched(
        "the system refuses a seccomp filter that notifies this program (%s; Linux "
        "5.7 or later allows one)",
        errno);
    close(socket);
    return;
  }
  if (!send_listener(socket, listener)) {
    // Every other system call would now wait for an answer that cannot come.
    not_watched("the filter's listener could not be handed over (%s)", errno);
    _exit(FAULT_STATUS);
  }
  close(listener);
  close(socket);
}

void SystemCallWatch::answer_run() {
  const char ready = 1;
  if (write(handover_[0], &ready, 1) != 1) {
    not_watched("the run could not be told to install the filter (%s)", errno);
    shutdown(handover_[0], SHUT_RDWR);  // the run reads the end and goes on unwatched
    return;
  }
  const int listener = receive_listener(handover_[0], wake_[0]);
  if (listener < 0) {
    return;
  }
  c_.system_calls.watched = 1;
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
  // Until every process that the filter holds has ended (POLLHUP), or until
  // stop().
  while (wait_readable(listener, wake_[0])) {
    answer_one(c_, listener);
  }
  close(listener);
}

#else

SystemCallWatch::SystemCallWatch(RunControl &c) : c_(c) {
#if defined(VELMORAX_PROBE_SANITIZED)
  const char *why = "a sanitizer's build";
#else
  const char *why = "only on Linux x86-64";
#endif
  snprintf(c_.system_calls.not_watched, sizeof c_.system_calls.not_watched, "%s", why);
}
void SystemCallWatch::install() {}
void SystemCallWatch::answer_run() {}

#endif

void SystemCallWatch::not_watched(const char *format, int error) {
  snprintf(c_.system_calls.not_watched, sizeof c_.system_calls.not_watched, format,
           strerror(error));
}

void SystemCallWatch::supervise() {
  if (handover_[0] < 0) {
    return;
  }
  close(handover_[1]);
  handover_[1] = -1;
  const int error = pthread_create(&thread_, nullptr, answering_thread, this);
  if (error != 0) {
    not_watched("no thread to answer them (%s)", error);
    close_pair(handover_);  // the run reads the end of the socket and goes on unwatched
    return;
  }
  running_ = true;
}

void SystemCallWatch::stop() {
  if (running_) {
    const char stop_now = 1;
    while (write(wake_[1], &stop_now, 1) < 0 && errno == EINTR) {
    }
    pthread_join(thread_, nullptr);
    running_ = false;
  }
  close_pair(handover_);
  close_pair(wake_);
}

}  // namespace velmorax_probe
#endif
