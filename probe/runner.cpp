// How a verification runs (verify.h): the module file read once; each
// group in a process of its own (isolation.h) that loads the module,
// watches its calls of the C runtime's services and runs the group's
// checks (checks.h) with its context, reporting through shared memory;
// the results with nothing varied recorded once, in a run of their own,
// for the groups whose row asks for them; the groups in the order of
// verify_groups.def, each reported once its run has ended (report.h).
// C headers only.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "c_runtime.h"
#include "checks.h"
#include "isolation.h"
#include "load_module.h"
#include "module_facts.h"
#include "process_state.h"
#include "report.h"
#include "run_watch.h"
#include "service_watch.h"
#include "verify.h"

namespace velmorax_probe {

namespace {

// A run's work besides the groups (whose indexes are the others).
constexpr int32_t STEP_LOAD = -1;
constexpr int32_t STEP_BASELINES = -2;

// The memory a run and this program share.
struct Shared {
  RunControl control;  // first: isolation.h watches it
  // What the run is asked to do.
  int32_t step;
  int32_t csv;
  int32_t call_each;  // STEP_LOAD: call each procedure once
  uint64_t seed;      // of the random states the groups draw
  int32_t attempt;    // 0, or 1 where the step runs again in a fresh process
  char path[4096];    // the module file, as the loader takes it
  ModuleFacts facts;  // what the module file says, read by this program
  // What loading found: 1 + a LoadTrial::State, or 0 where the loader did not return.
  int32_t load_state;
  char load_message[1024];
  LeftBehind left;  // STEP_LOAD: what the loading left changed in the process
  char c_runtime[512];
  int32_t services_watched;
  // The results with nothing varied, recorded once (STEP_BASELINES) for
  // the groups that compare with them; where they could not be, why.
  int32_t baselines_recorded;
  char baselines_problem[800];
  Baselines baselines;
  // What the group found.
  RunFindings found;
};

template <size_t N> void copy_text(char (&to)[N], const char *from) {
  snprintf(to, N, "%s", from != nullptr ? from : "");
}

// A text from the system's loader, which may quote bytes of a damaged file,
// made valid UTF-8 without control characters: any other byte becomes '?'.
template <size_t N> void make_printable(char (&text)[N]) {
  for (size_t i = 0; i < N && text[i] != '\0';) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    bool valid = length > 0 && (c >= 0x20 || c == '\t') && c != 0x7F && (length > 1 || c < 0x80);
    for (size_t k = 1; valid && k < length; ++k) {
      valid = i + k < N && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      text[i++] = '?';
    } else {
      i += length;
    }
  }
}

// One call of case i in the placement j, named in the thread's record.
uint64_t plain_call(CallRecord &own, const Procedures &p, int i, int j) {
  const Case &c = CASES[i];
  const CallName name = {c.routine, i, Note::None, State{c.ncomp, c.t, c.x1, c.x2}, j, Note::None};
  return bits(call_placed_by(Invoke{own, name, p[c.routine]}, c, j, NaN, nullptr).result);
}

// The trial load's work: the module's C runtime, and with call_each the
// first case of each procedure called once. The trial ends as a host's
// process ends, the module's finish code included: whatever that code
// does then ends the trial, not the probe that loads the module into
// itself next (-T).
void trial_load(Shared &s, const Procedures &p, const CRuntime &runtime) {
  CallRecord &own = s.control.records[0];
  copy_text(s.c_runtime, runtime.description);
  for (int i = 0; i < CASE_COUNT && s.call_each != 0; ++i) {
    if (i == 0 || CASES[i].routine != CASES[i - 1].routine) {
      plain_call(own, p, i, 0);
    }
  }
  own.idle = static_cast<int32_t>(Note::Unloading);
  s.control.end_as_host = 1;
}

// The results of every case in every placement with nothing varied.
void record_baselines(Shared &s, const Procedures &p) {
  for (int i = 0; i < CASE_COUNT; ++i) {
    for (int j = 0; j < PLACEMENT_COUNT; ++j) {
      s.baselines[i][j] = plain_call(s.control.records[0], p, i, j);
    }
  }
  s.baselines_recorded = 1;
}

// A group's checks, with its context.
void run_group(Shared &s, const LoadedModule &module, const Procedures &p,
               const CRuntime &runtime) {
  const Group &group = GROUPS[s.step];
#if defined(_WIN32)
  read_loaded_exports(module.handle(), s.facts);
#endif
  Findings findings(s.found.tally, s.found.rows, group, s.csv != 0);
  GroupContext context = {p,
                          module.handle(),
                          s.facts,
                          runtime,
                          s.control.records,
                          group.compares == Compares::baselines ? &s.baselines : nullptr,
                          findings,
                          s.seed};
  GROUP_CHECKS[s.step](context);
}

#if defined(VELMORAX_PROBE_TEST_HOOKS)
// In the test build only: with VELMORAX_PROBE_TEST_FAULT=GROUP:N[:end] the
// first N processes that run the group with that id fail once its checks
// are done, outside any call: by a fault (SIGSEGV raised; on Windows a
// write through a null pointer), or with :end by ending with status 0
// without exit(), as an emulator that crashes does.
void fail_for_tests(const Shared &s) {
  const char *hook = getenv("VELMORAX_PROBE_TEST_FAULT");
  const size_t n = s.step >= 0 ? strlen(GROUPS[s.step].id) : 0;
  if (hook == nullptr || n == 0 || strncmp(hook, GROUPS[s.step].id, n) != 0 || hook[n] != ':' ||
      s.attempt >= atoi(hook + n + 1)) {
    return;
  }
  if (strstr(hook + n + 1, ":end") != nullptr) {
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 0);
#else
    _Exit(0);
#endif
  }
#if defined(_WIN32)
  static int *volatile nowhere = nullptr;  // read from memory, so that the write is kept
  *static_cast<volatile int *>(nowhere) = 1;
#else
  raise(SIGSEGV);  // a fault the sanitizers leave to this program's handler
#endif
}
#endif

// What a run does, in its own process: load the module, watch its calls of
// the C runtime's services, then the step it was asked for.
void run_work(void *memory) {
  Shared &s = *static_cast<Shared *>(memory);
  CallRecord &own = s.control.records[0];
  set_thread_record(&own);
  own.idle = static_cast<int32_t>(Note::Loading);
  s.control.progress = s.control.progress + 1;
  // The trial load judges what the module's start-up code leaves in the
  // process: the state just after loading against just before.
  ProcessState before, after;
  if (s.step == STEP_LOAD) {
    read_process_state(before);
  }
  const LoadedModule module(s.path);
  if (s.step == STEP_LOAD && module.ok()) {
    read_process_state(after);
    left_behind(before, after, s.left);
  }
  own.idle = static_cast<int32_t>(Note::BeforeFirstCall);
  s.control.progress = s.control.progress + 1;
  if (!module.ok()) {
    s.load_state = 1 + LoadTrial::CannotLoad;
    copy_text(s.load_message, module.error());
    return;
  }
  const Procedures p = module.procedures();
  if (p.missing() != nullptr) {
    s.load_state = 1 + LoadTrial::Missing;
    copy_text(s.load_message, p.missing());
    return;
  }
  s.load_state = 1 + LoadTrial::Loaded;
  s.services_watched = watch_services(module.handle(), s.found.uses) >= 0;
  watch_convention(&s.found.convention);
  const CRuntime runtime = find_c_runtime(module.handle());
  if (s.step == STEP_LOAD) {
    trial_load(s, p, runtime);
  } else if (s.step == STEP_BASELINES) {
    record_baselines(s, p);
  } else if (s.step >= 0 && s.step < GROUP_COUNT) {
    run_group(s, module, p, runtime);
#if defined(VELMORAX_PROBE_TEST_HOOKS)
    fail_for_tests(s);
#endif
  }
}

// The memory runs share with this program, made on first use.
SharedMemory shared_block;

// Clears what a group finds, before its run or in place of one.
void clear_findings(Shared &s) {
  memset(&s.control, 0, sizeof s.control);
  memset(&s.found.tally, 0, sizeof s.found.tally);
  memset(s.found.uses, 0, sizeof s.found.uses);
  memset(&s.found.convention, 0, sizeof s.found.convention);
  s.found.rows.used = 0;
  s.found.rows.lost = 0;
}

// Whether this program runs under Wine, where starting a process takes
// far longer: Wine's ntdll names its version.
bool under_wine() {
#if defined(_WIN32)
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// When the whole verification's time runs out: target.total_limit
// seconds, or by default 5 minutes (20 under Wine), as many times more as
// the time limit of one call is above its default, from the first run.
double deadline(const Target &target) {
  static double at = 0.0;
  if (at == 0.0) {
    const double scale =
        target.time_limit > DEFAULT_TIME_LIMIT ? target.time_limit / DEFAULT_TIME_LIMIT : 1.0;
    const double total = target.total_limit > 0.0 ? target.total_limit
                                                  : scale * (under_wine() ? DEFAULT_TOTAL_LIMIT_WINE
                                                                          : DEFAULT_TOTAL_LIMIT);
    at = seconds_now() + total;
  }
  return at;
}

// Prepares the shared memory for a run of step and runs it; attempt is 1
// where it runs again.
Ending run_step(const Target &target, Shared &s, int32_t step, int32_t attempt = 0) {
  clear_findings(s);
  s.step = step;
  s.attempt = attempt;
  s.load_state = 0;
  s.load_message[0] = '\0';
  s.control.records[0].idle = static_cast<int32_t>(Note::Loading);
  return run_isolated(shared_block, run_work, limits_for(target.time_limit, deadline(target)));
}

// A run's ending in words, where it did not complete: "loading the module
// (...): the run ended with a segmentation fault (SIGSEGV)".
void describe_ending(const Ending &e, const Shared &s, char (&text)[800]) {
  bool calling = false;
  const int which = ending_record(e, s.control, calling);
  char call[512];
  describe_call(s.control.records[which >= 0 ? which : 0], calling, call);
  if (e.out_of_time) {
    snprintf(text, sizeof text, "%s: stopped when the verification's time ran out", call);
  } else if (e.over_budget) {
    snprintf(text, sizeof text, "%s: stopped as too slow, over the budget of %g s", call,
             e.seconds);
  } else if (e.timed_out) {
    snprintf(text, sizeof text, "%s: %s within %g s", call,
             calling ? "did not return" : "did not finish", e.seconds);
  } else if (e.output_bytes > 0) {
    snprintf(text, sizeof text, "%s: the run ended with %s, having written \"%s\"", call, e.what,
             e.output);
  } else {
    snprintf(text, sizeof text, "%s: the run ended with %s", call, e.what);
  }
}

Shared *prepared_shared(const Target &target, bool csv) {
  if (shared_block.base() == nullptr) {
    shared_block.open(sizeof(Shared));
  }
  Shared *s = static_cast<Shared *>(shared_block.base());
  if (s != nullptr) {
    copy_text(s->path, target.loader_path);
    s->csv = csv;
    s->seed = target.seed;
  }
  return s;
}

// The warning the summary gives, where the module file or its loading
// gives one.
void warning_for(const Shared &s, const LoadTrial &trial, char (&warning)[512]) {
  warning[0] = '\0';
  if (s.facts.executable_stack) {
    snprintf(warning, sizeof warning,
             "the module asks for an executable stack (PT_GNU_STACK with execute permission), "
             "which no property module needs");
  }
  if (trial.state == LoadTrial::Loaded && !trial.services_watched) {
    const size_t n = strlen(warning);
    snprintf(warning + n, sizeof warning - n,
             "%sthe C runtime's services a call uses were not watched: this system's modules "
             "have no table of imported addresses the probe can read",
             n > 0 ? "; " : "");
  }
}

// Where group g compares with the results with nothing varied and they
// could not be recorded, why (its failure), else nullptr. They are
// recorded first where it is the first group to need them; out_of_time is
// set where the verification's time ran out meanwhile.
const char *no_baselines(const Target &target, Shared &s, const Group &g, bool &baselines_tried,
                         bool &out_of_time, char (&why)[900]) {
  if (g.compares != Compares::baselines) {
    return nullptr;
  }
  if (!baselines_tried) {
    baselines_tried = true;
    const Ending e = run_step(target, s, STEP_BASELINES);
    out_of_time = e.out_of_time;
    if (!e.completed || s.baselines_recorded == 0) {
      s.baselines_recorded = 0;
      describe_ending(e, s, s.baselines_problem);
    }
  }
  if (s.baselines_recorded != 0) {
    return nullptr;
  }
  snprintf(why, sizeof why, "no results with nothing varied to compare with: %s",
           s.baselines_problem);
  return why;
}

// Runs group g, and once more in a fresh process where its process failed
// outside any call of the module or ended in a way nothing explains;
// rerun then holds how the first ended.
Ending run_group_step(const Target &target, Shared &s, int g, char (&rerun)[800]) {
  rerun[0] = '\0';
  const Ending e = run_step(target, s, g);
  if (e.completed || !(e.unexplained || failed_outside_calls(e, s.control))) {
    return e;
  }
  describe_ending(e, s, rerun);
  return run_step(target, s, g, 1);
}

}  // namespace

LoadTrial try_loading(const Target &target, bool call_each) {
  LoadTrial trial = {LoadTrial::Ended, "", "", false, {}};
  Shared *s = prepared_shared(target, false);
  if (s == nullptr) {
    copy_text(trial.message, "the system gives no memory to share with the process that loads it");
    return trial;
  }
  s->call_each = call_each;
  s->left.count = 0;
  const Ending e = run_step(target, *s, STEP_LOAD);
  if (e.out_of_time) {
    trial.state = LoadTrial::OutOfTime;
    copy_text(trial.message, "the verification's time ran out before the loading ended");
  } else if (e.completed && s->load_state > 0) {
    trial.state = static_cast<LoadTrial::State>(s->load_state - 1);
    copy_text(trial.message, s->load_message);
    make_printable(trial.message);
    copy_text(trial.c_runtime, s->c_runtime);
    trial.services_watched = s->services_watched != 0;
    trial.left = s->left;
  } else if (e.completed) {
    copy_text(trial.message, "the process that loaded it ended without a word");
  } else {
    char text[800];
    describe_ending(e, *s, text);
    copy_text(trial.message, text);
  }
  return trial;
}

int verify(const Target &target, const LoadTrial &trial, const Group *only, bool csv, FILE *out) {
  Shared *s = prepared_shared(target, csv);
  if (s == nullptr) {
    fprintf(out, "velmorax-probe --verify: the system gives no memory to record the checks in\n");
    return BROKEN;
  }
  read_module_facts(target.path, s->facts);
  Report report(out, csv);
  report.header(target.path);
  char warning[512];
  warning_for(*s, trial, warning);
  if (trial.state == LoadTrial::OutOfTime) {
    report.ran_out(trial.message);
  } else if (trial.state != LoadTrial::Loaded) {
    report.loading_ended(trial.message);
  }
  if (trial.state != LoadTrial::Loaded) {
    return report.finish(target.path, s->facts.version, target.platform,
                         "C runtime: not known (the module could not be loaded)", warning, only,
                         target.seed);
  }
  report.loading_left(trial.left);
  bool baselines_tried = false;
  s->baselines_recorded = 0;
  static const char TIME_OUT[] = "the verification's time ran out";
  const char *stop = nullptr;  // why the groups left are not run
  char too_slow[160];
  for (int g = 0; g < GROUP_COUNT; ++g) {
    if (only != nullptr && only != &GROUPS[g]) {
      continue;
    }
    const Group &group = GROUPS[g];
    Ending not_a_run = no_ending();
    not_a_run.completed = true;
    bool out_of_time = false;
    char why[900], rerun[800];
    const char *not_run = stop != nullptr || !group.needs.here
                              ? nullptr
                              : no_baselines(target, *s, group, baselines_tried, out_of_time, why);
    stop = out_of_time || seconds_now() > deadline(target) ? TIME_OUT : stop;
    if (stop != nullptr) {
      report.skipped(group, stop, stop == TIME_OUT);
    } else if (!group.needs.here) {
      // Nothing to check on this CPU: said as a run would say it.
      clear_findings(*s);
      snprintf(s->found.tally.summary, sizeof s->found.tally.summary,
               "no %s unit on this CPU: nothing to check", group.needs.unit);
      report.group(group, s->found, not_a_run, s->control, nullptr, "");
    } else if (not_run != nullptr) {
      clear_findings(*s);
      report.group(group, s->found, not_a_run, s->control, not_run, "");
    } else {
      const Ending e = run_group_step(target, *s, g, rerun);
      report.group(group, s->found, e, s->control, nullptr, rerun);
      snprintf(too_slow, sizeof too_slow, "the module was too slow in the group %s", group.id);
      stop = e.out_of_time ? TIME_OUT : e.over_budget ? too_slow : nullptr;
    }
  }
  return report.finish(target.path, s->facts.version, target.platform, trial.c_runtime, warning,
                       only, target.seed);
}

uint64_t fresh_seed() {
#if defined(_WIN32)
  const uint64_t pid = static_cast<uint64_t>(_getpid());
#else
  const uint64_t pid = static_cast<uint64_t>(getpid());
#endif
  uint64_t z = static_cast<uint64_t>(time(nullptr)) << 20;
  z ^= static_cast<uint64_t>(clock()) ^ (pid << 40);
  z ^= reinterpret_cast<uintptr_t>(&z);  // where the stack lies, where addresses are randomised
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return (z ^ (z >> 31)) >> 32;
}

int isolated_run(const char *argument) {
  const size_t n = sizeof ISOLATED_RUN_OPTION - 1;
  if (argument == nullptr || strncmp(argument, ISOLATED_RUN_OPTION, n) != 0) {
    return -1;
  }
#if defined(_WIN32)
  void *memory = attach_isolated_run(argument + n);
  if (memory == nullptr) {
    return 3;
  }
  run_work(memory);
  static_cast<RunControl *>(memory)->finished = 1;
  fflush(nullptr);
  return 0;
#else
  return -1;  // a run is a forked child here, never this program started again
#endif
}

}  // namespace velmorax_probe
