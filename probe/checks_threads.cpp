// The group of several threads calling at once (checks.h). C headers only.
#include "checks.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace velmorax_probe {

namespace {

// Each round runs the whole table at placement round % PLACEMENT_COUNT, so the placements are
// taken in turn.
constexpr int THREAD_ROUNDS = 2000;
// Records start at index 1 for the threads, leaving g.records[0] out of their use.
constexpr int THREADS = MAX_CALLERS - 1;  // each with a record of its own

// One of the threads of the threads group: the table in every placement,
// round after round, each call recorded in the thread's own record.
struct Worker {
  const GroupContext *g = nullptr;
  CallRecord *record = nullptr;
  int mismatches = 0;
  void run() {
    // Set before the first call of the loop, so that this thread's calls go to its own record.
    set_thread_record(record);
    for (int round = 0; round < THREAD_ROUNDS; ++round) {
      const int j = round % PLACEMENT_COUNT;
      for (int i = 0; i < CASE_COUNT; ++i) {
        const Case &c = CASES[i];
        const CallName name = {c.routine,        i, Note::None, State{c.ncomp, c.t, c.x1, c.x2}, j,
                               Note::FromThreads};
        const Invoke invoke = {*record, name, g->procedures[c.routine]};
        const Outcome o = call_placed_by(invoke, c, j, NaN, nullptr);
        // Compares bits against a single thread's results for case i in placement j; a difference
        // is counted, not stopped on, so every round still runs.
        mismatches += bits(o.result) != (*g->baselines)[i][j];
      }
    }
  }
};
#if defined(_WIN32)
DWORD WINAPI thread_main(LPVOID w) {
  static_cast<Worker *>(w)->run();
  return 0;
}
#else
void *thread_main(void *w) {
  static_cast<Worker *>(w)->run();
  return nullptr;
}
#endif

}  // namespace

void threads(GroupContext &g) {
  // The workers live in this frame; the joins below keep them alive until each started thread has
  // finished.
  Worker workers[THREADS];
  for (int k = 0; k < THREADS; ++k) {
    workers[k].g = &g;
    workers[k].record = &g.records[k + 1];
  }
#if defined(_WIN32)
  HANDLE handles[THREADS];
  for (int i = 0; i < THREADS; ++i) {
    handles[i] = CreateThread(nullptr, 0, thread_main, &workers[i], 0, nullptr);
    // A thread that fails to start is reported here and skipped at the join; its worker keeps zero
    // mismatches.
    g.report.check(handles[i] != nullptr, "cannot start a thread");
  }
  for (int i = 0; i < THREADS; ++i) {
    if (handles[i] != nullptr) {
      // Waiting here before reading mismatches below ensures each count is final.
      WaitForSingleObject(handles[i], INFINITE);
      CloseHandle(handles[i]);
    }
  }
#else
  pthread_t ids[THREADS];
  bool started[THREADS];
  for (int i = 0; i < THREADS; ++i) {
    started[i] = pthread_create(&ids[i], nullptr, thread_main, &workers[i]) == 0;
    g.report.check(started[i], "cannot start a thread");
  }
  for (int i = 0; i < THREADS; ++i) {
    if (started[i]) {
      pthread_join(ids[i], nullptr);
    }
  }
#endif
  // Runs only after every started thread was joined, so each count is read once its thread has
  // stopped writing it.
  for (int i = 0; i < THREADS; ++i) {
    g.report.check(workers[i].mismatches == 0,
                   "thread %d: %d results differ from a single thread's", i, workers[i].mismatches);
  }
  g.report.summary("%d threads x %d rounds of the table at once: the same bits", THREADS,
                   THREAD_ROUNDS);
}

}  // namespace velmorax_probe
