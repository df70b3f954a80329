// The report of `velmorax-probe --verify`: what report.h declares. C headers
// only (see verify.h).
#include "report.h"

#include <stdarg.h>
#include <string.h>

namespace velmorax_probe {

namespace {

// Appends printf-style text to a fixed buffer; what does not fit is cut off.
void append(char *s, size_t size, size_t &n, const char *format, va_list args) {
  // Stops when there is no room left for even one character besides the terminator. This also
  // keeps vsnprintf from being given a size of zero.
  if (n + 1 >= size) {
    return;
  }
  // vsnprintf stores at most size - n bytes, including the terminator. It returns the length the
  // whole text would have had, so that length can exceed what was stored.
  const int written = vsnprintf(s + n, size - n, format, args);
  if (written > 0) {
    // Advances n by the bytes actually stored, leaving it on the terminator. Example: size 10, n
    // 4, written 8: since 8 is not below 6, n becomes 9 and s[9] holds the terminator.
    n += static_cast<size_t>(written) < size - n ? static_cast<size_t>(written) : size - n - 1;
  }
}

// Appends to whatever s already holds, found with strlen, so s must start as a terminated string.
// Callers set it to "" or s[0] = '\0' first. N comes from the array type, so the bound is always
// the real buffer size.
template <size_t N> void add(char (&s)[N], const char *format, ...) {
  size_t n = strlen(s);
  va_list args;
  va_start(args, format);
  append(s, N, n, format, args);
  va_end(args);
}

// Quotes a text for a CSV field.
void csv_field(FILE *out, const char *text) {
  fputc('"', out);
  // Each quote inside the text is written twice. Example: a"b becomes "a""b".
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c == '"') {
      fputc('"', out);
    }
    fputc(*c, out);
  }
  fputc('"', out);
}

// Appends a CSV row's text to rows, or counts it lost.
void add_row(Rows &rows, const char *text) {
  const size_t n = strlen(text);
  // A row that would reach the end of the buffer is dropped whole rather than cut, so the buffer
  // holds only complete rows. The text is not terminated; group() writes exactly rows.used bytes
  // with fwrite.
  if (rows.used + n >= sizeof rows.text) {
    ++rows.lost;
    return;
  }
  memcpy(rows.text + rows.used, text, n);
  rows.used += static_cast<uint32_t>(n);
}

// A text quoted as a CSV field, appended to s.
template <size_t N> void add_csv_field(char (&s)[N], const char *text) {
  // Same quoting as csv_field, but into a buffer. When the buffer is full, add silently cuts the
  // row short, possibly inside the field.
  add(s, "\"");
  for (const char *c = text; *c != '\0'; ++c) {
    add(s, "%c", *c);
    if (*c == '"') {
      add(s, "\"");
    }
  }
  add(s, "\"");
}

// The width of the title column: the longest title.
constexpr int title_width() {
  // Counts characters by hand rather than with strlen so the function can stay constexpr. The
  // result is the field width given to %-*s, which lines up the status column of every group line.
  int widest = 0;
  for (const Group &g : GROUPS) {
    int n = 0;
    while (g.title[n] != '\0') {
      ++n;
    }
    widest = n > widest ? n : widest;
  }
  return widest;
}

}  // namespace

// Writes v as hexadecimal floating point: 0x1.<fraction>p<exponent> for normal numbers and
// 0x0.<fraction>p-1022 for subnormals. Because s is a reference to an array, sizeof s is 40, not
// the size of a pointer. Example: 1.5 has mantissa 0x8000000000000 and gives "0x1.8p+0".
void hex(double v, char (&s)[40]) {
  const uint64_t b = bits(v);
  const bool negative = (b >> 63) != 0;
  const int exponent = static_cast<int>((b >> 52) & 0x7FF);
  uint64_t mantissa = b & 0xFFFFFFFFFFFFFull;
  // An all-ones exponent means NaN or infinity. The sign is kept only for infinity.
  if (exponent == 0x7FF) {
    snprintf(s, sizeof s, "%s", mantissa != 0 ? "nan" : negative ? "-inf" : "inf");
    return;
  }
  // Zero keeps its sign, so -0.0 prints as "-0x0.0p+0" and stays distinguishable from +0.0.
  if (exponent == 0 && mantissa == 0) {
    snprintf(s, sizeof s, "%s0x0.0p+0", negative ? "-" : "");
    return;
  }
  // The 52 fraction bits are 13 hex digits; trailing zero digits are dropped, but at least one is
  // kept. %0*llx then pads back the leading zeros. Example: 0x0010000000000 loses 10 digits and
  // prints as "001".
  int digits = 13;
  while (digits > 1 && (mantissa & 0xF) == 0) {
    mantissa >>= 4;
    --digits;
  }
  // A subnormal's leading digit is 0 and its exponent is -1022, the same as the smallest normal,
  // not -1023.
  snprintf(s, sizeof s, "%s0x%d.%0*llxp%+d", negative ? "-" : "", exponent != 0 ? 1 : 0, digits,
           static_cast<unsigned long long>(mantissa), exponent != 0 ? exponent - 1023 : -1022);
}

unsigned long long ulps(double a, double b) {
  // Where either value is NaN, x != x holds and the distance is reported as 0.
  if (a != a || b != b) {
    return 0;
  }
  // Maps bit patterns to integers that increase with the value: a negative double becomes minus
  // its magnitude's bits. So -0.0 and +0.0 both map to 0, and the smallest subnormals of opposite
  // sign are 2 apart.
  const auto ordered = [](uint64_t u) -> int64_t {
    return (u >> 63) != 0 ? -static_cast<int64_t>(u & 0x7FFFFFFFFFFFFFFFull)
                          : static_cast<int64_t>(u);
  };
  const int64_t x = ordered(bits(a));
  const int64_t y = ordered(bits(b));
  // Subtracts the smaller from the larger in unsigned arithmetic, which avoids signed overflow
  // when the two values are of opposite sign. Example: 1.0 and the next double above it give 1.
  return x > y ? static_cast<unsigned long long>(x) - static_cast<unsigned long long>(y)
               : static_cast<unsigned long long>(y) - static_cast<unsigned long long>(x);
}

void describe_call(const CallRecord &r, bool calling, char (&s)[512]) {
  // add appends at strlen, so the buffer is emptied first.
  s[0] = '\0';
  if (!calling) {
    // Outside a call, the record names only what the thread was doing, taken from its idle note.
    add(s, "%s", note_text(r.idle));
    return;
  }
  // The description comes from the case table when case_index is within it, else from the record's
  // own note, else the generic "a state".
  const char *what = r.case_index >= 0 && r.case_index < CASE_COUNT ? CASES[r.case_index].what
                     : r.what != static_cast<int32_t>(Note::None)   ? note_text(r.what)
                                                                    : "a state";
  add(s, "%s: %s, count %lld, T = %.17g K, x = (%.17g, %.17g)",
      routine_name(static_cast<Routine>(r.routine)), what, static_cast<long long>(r.ncomp), r.t,
      r.x1, r.x2);
  // A placement index outside the table is left out rather than named.
  if (r.placement >= 0 && r.placement < PLACEMENT_COUNT) {
    char where[128];
    placement_name(r.placement, where);
    add(s, " [%s]", where);
  }
  if (r.variation != static_cast<int32_t>(Note::None)) {
    add(s, ", %s", note_text(r.variation));
  }
}

Findings::Findings(Tally &tally, Rows &rows, const Group &group, bool csv)
    : t_(tally), rows_(rows), group_(group), csv_(csv) {}

void Findings::check(bool ok, const char *format, ...) {
  // Every check counts, passed or failed; line() prints the count as "n of m checks".
  ++t_.checks;
  if (ok) {
    return;
  }
  ++t_.failed;
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // In CSV mode a failure becomes a row in rows, with the check, expected, got and ulps columns
  // empty and the message as the quoted detail. Otherwise only the first MAX_DETAILS messages are
  // kept, and the rest are only counted.
  if (csv_) {
    char row[1200] = "";
    add(row, "%s,,failed,,,,", group_.title);
    add_csv_field(row, message);
    add(row, "\n");
    add_row(rows_, row);
  } else if (t_.failed <= MAX_DETAILS) {
    add(t_.details, "    %s\n", message);
  }
}

void Findings::value(const char *name, const char *status, double expected, double got) {
  // Individual values are reported only as CSV rows; the text report shows none of them.
  if (!csv_) {
    return;
  }
  char want[40], have[40], row[1024] = "";
  hex(expected, want);
  hex(got, have);
  add(row, "%s,", group_.title);
  add_csv_field(row, name);
  // Row columns: group, quoted name, status, expected and got in hex, then the ulp distance, and
  // an empty detail.
  add(row, ",%s,%s,%s,%llu,\n", status, want, have, ulps(got, expected));
  add_row(rows_, row);
}

void Findings::within_bound(unsigned long long d) {
  ++t_.within;
  // Keeps the largest distance over the run; group() merges it into the report-wide largest.
  t_.largest_ulps = d > t_.largest_ulps ? d : t_.largest_ulps;
}

void Findings::summary(const char *format, ...) {
  // Starts at 0 rather than strlen, so each call replaces the summary instead of adding to it.
  size_t n = 0;
  va_list args;
  va_start(args, format);
  append(t_.summary, sizeof t_.summary, n, format, args);
  va_end(args);
}

void Report::header(const char *path) {
  if (csv_) {
    // These seven columns match every row written later: group, check, status, expected, got,
    // ulps, detail.
    fprintf(out_, "group,check,status,expected,got,ulps,detail\n");
  } else {
    fprintf(out_, "velmorax-probe --verify: checking %s\n\n", path);
  }
  fflush(out_);
}

void Report::kind(const char *k) {
  // Compares by content, so the same kind given by different groups is listed once.
  for (int i = 0; i < kind_count_; ++i) {
    if (strcmp(kinds_[i], k) == 0) {
      return;
    }
  }
  // At most 8 kinds are kept; further ones are dropped. Only the pointer is stored, so the text
  // must outlive the Report.
  if (kind_count_ < static_cast<int>(sizeof kinds_ / sizeof kinds_[0])) {
    kinds_[kind_count_++] = k;
  }
}

void Report::fail(Tally &t, const Group &group, const char *k, const char *message) {
  ++t.checks;
  ++t.failed;
  // A null kind leaves the kind list unchanged. ended and too_slow pass null and record the cause
  // in ended_ instead.
  if (k != nullptr) {
    kind(k);
  }
  // Unlike Findings::check, this writes straight to the output, after the rows the run recorded.
  if (csv_) {
    fprintf(out_, "%s,,failed,,,,", group.title);
    csv_field(out_, message);
    fputc('\n', out_);
  } else if (t.failed <= MAX_DETAILS) {
    add(t.details, "    %s\n", message);
  }
}

void Report::services(Tally &t, const Group &group, const ServiceUse *uses) {
  // Each function of the C runtime a call used, once over the whole
  // verification, named with the first call that used it.
  for (int i = 0; i < WATCHED_COUNT; ++i) {
    // reported_ persists across groups, so a function used in several groups fails only the first
    // of them.
    if (uses[i].noted == 0 || reported_[i]) {
      continue;
    }
    reported_[i] = true;
    char call[512], message[1024];
    describe_call(uses[i].call, true, call);
    snprintf(message, sizeof message, "%s: called %s (%s), which a call never does", call,
             watched_name(i), service_name(watched_service(i)));
    fail(t, group, "what it calls besides arithmetic", message);
  }
}

void Report::system_calls(Tally &t, const Group &group, const SystemCalls &calls) {
  // Each system call a call made, once over the whole verification, named
  // with the first call that made it.
  for (int i = 0; i < calls.noted && i < MAX_SYSTEM_CALLS; ++i) {
    const SystemCallUse &u = calls.uses[i];
    // Packs the ABI into the high 16 bits and the number into the low. Example: ABI 1, number 20
    // gives 0x10014, so one number under two ABIs stays two keys.
    const int32_t key = u.abi << 16 | u.number;
    bool reported = false;
    for (int k = 0; k < system_calls_reported_count_ && !reported; ++k) {
      reported = system_calls_reported_[k] == key;
    }
    if (reported) {
      continue;
    }
    // Once 64 keys are held, new ones are no longer remembered, so such a system call is reported
    // again by each later group that makes it.
    if (system_calls_reported_count_ <
        static_cast<int>(sizeof system_calls_reported_ / sizeof system_calls_reported_[0])) {
      system_calls_reported_[system_calls_reported_count_++] = key;
    }
    char call[512], message[1024];
    describe_call(u.call, true, call);
    snprintf(
        message, sizeof message, "%s: made the system call %s, which a call never does (%s)", call,
        u.what,
        u.refused != 0 ? "it was refused" : "let through: it manages the process's own memory");
    fail(t, group, "what it calls besides arithmetic", message);
  }
}

void Report::convention(Tally &t, const Group &group, const ConventionBreach &breach) {
  // Only the first breach over the whole verification is reported.
  if (breach.noted == 0 || convention_reported_) {
    return;
  }
  convention_reported_ = true;
  char call[512], message[1024];
  describe_call(breach.call, true, call);
  // A register index of 0 or more means a preserved register changed. The other branches cover the
  // direction flag and the stack bytes removed.
  if (breach.changed >= 0) {
    // Indices from SAVED_GPRS up are 128-bit registers, printed high half first. A narrow register
    // uses word, 8 or 16 hex digits by pointer size; its second argument is then ignored.
    const bool wide = breach.changed >= SAVED_GPRS;
    char before[40], after[40];
    const char *const word = sizeof(void *) < 8 ? "0x%08llx" : "0x%016llx";
    snprintf(before, sizeof before, wide ? "0x%016llx%016llx" : word,
             static_cast<unsigned long long>(breach.before[wide ? 1 : 0]),
             static_cast<unsigned long long>(breach.before[0]));
    snprintf(after, sizeof after, wide ? "0x%016llx%016llx" : word,
             static_cast<unsigned long long>(breach.after[wide ? 1 : 0]),
             static_cast<unsigned long long>(breach.after[0]));
    snprintf(message, sizeof message,
             "%s: the procedure changed %s, a register the calling convention says it "
             "preserves (%s before the call, %s after), so a host that keeps a value there "
             "across the call finds it lost",
             call, saved_register_name(breach.changed), before, after);
  } else if (breach.direction != 0) {
    snprintf(message, sizeof message,
             "%s: the procedure returned with the direction flag set, which the calling "
             "convention says is clear on return, so a host's next string operation runs "
             "backwards",
             call);
  } else if (ARGUMENT_BYTES_REMOVED != 0 && breach.removed == 0) {
    snprintf(message, sizeof message,
             "%s: the procedure does not remove its arguments from the stack: not __stdcall, "
             "the calling convention the header declares, so a host that calls it as "
             "declared finds its stack %d bytes off after every call",
             call, ARGUMENT_BYTES_REMOVED);
  } else {
    // The difference is what the host's stack ends up off by. Example: 24 bytes removed where 16
    // are declared gives 8 bytes off.
    snprintf(message, sizeof message,
             "%s: the procedure removed %d bytes from the stack on return, not %d: not the "
             "calling convention the header declares, so a host that calls it as declared "
             "finds its stack %d bytes off after every call",
             call, breach.removed, ARGUMENT_BYTES_REMOVED, breach.removed - ARGUMENT_BYTES_REMOVED);
  }
  fail(t, group, "its calling convention", message);
}

void Report::ended(Tally &t, const Group &group, const Ending &ending, const RunControl &control) {
  // A run that ended early is a failure of the group, named with the call
  // that was running: the one that faulted or did not return, or else the
  // first thread's.
  bool calling = false;
  // which is -1 where no thread was in a call. Record 0 is then described with calling false, so
  // only its idle note shows.
  const int which = ending_record(ending, control, calling);
  char call[512], message[1024];
  describe_call(control.records[which >= 0 ? which : 0], calling, call);
  const char *how = nullptr;
  if (ending.timed_out) {
    snprintf(message, sizeof message, "%s: %s within %g s (the time limit)%s", call,
             calling ? "did not return" : "did not finish", ending.seconds,
             calling ? "; a host making this call would hang there" : "");
    how = calling ? "a call did not return" : "a run did not finish";
  } else {
    snprintf(message, sizeof message, "%s: the run ended with %s%s", call, ending.what,
             calling ? "; a host making this call would stop there" : "");
    // An end that no exit(), fault or signal explains is said as such.
    how = ending.unexplained ? (calling ? "the process ended during a call, unexplained"
                                        : "the process ended, unexplained")
          : strncmp(ending.what, "the process's exit", 18) == 0
              ? (calling ? "a call ended the process" : "the module ended the process")
              : (calling ? "a call crashed" : "the module crashed");
  }
  // No kind is recorded here; how is added to ended_ below, and describe_verdict puts it first.
  fail(t, group, nullptr, message);
  // strstr keeps each phrase once in ended_, however many groups end the same way.
  if (strstr(ended_, how) == nullptr) {
    add(ended_, "%s%s", ended_[0] != '\0' ? "; " : "", how);
  }
}

void Report::too_slow(Tally &t, const Group &group, const Ending &ending) {
  // Over its budget: named with the calls that took longest.
  char message[2048] = "";
  add(message,
      "too slow: its run used %.3g s of the module's time (on a CPU, asleep or blocked, not "
      "waiting for a CPU), over the budget of %g s for a group",
      ending.used, ending.seconds);
  // Stops at the first entry with no time, so fewer than SLOWEST_SHOWN calls may be listed.
  for (int k = 0; k < SLOWEST_SHOWN && ending.slowest[k].seconds > 0.0; ++k) {
    char call[512];
    describe_call(ending.slowest[k].call, true, call);
    add(message, "%s%s: %.3g s", k == 0 ? "; the slowest calls: " : "; ", call,
        ending.slowest[k].seconds);
  }
  fail(t, group, nullptr, message);
  if (strstr(ended_, "too slow") == nullptr) {
    add(ended_, "%stoo slow", ended_[0] != '\0' ? "; " : "");
  }
}

void Report::no_verdict_line(const Group &group, const char *why) {
  if (csv_) {
    fprintf(out_, "%s,,no verdict,,,,", group.title);
    csv_field(out_, why);
    fputc('\n', out_);
  } else {
    // Padding the title to title_width puts "--" in the same column as "ok" and "FAIL".
    fprintf(out_, "  %-*s  --    %s\n", title_width(), group.title, why);
  }
  fflush(out_);
}

void Report::skipped(const Group &group, const char *why, bool out_of_time) {
  // Sticky: once any group reports running out of time, the verdict can no longer be VERIFIED
  // unless the module is broken.
  ran_out_ = ran_out_ || out_of_time;
  char text[512];
  snprintf(text, sizeof text, "not run: %s", why);
  no_verdict_line(group, text);
}

void Report::line(const Group &group, const Tally &t, const char *summary, const char *note) {
  // The "; " separator appears only when there is a note to follow it.
  const char *separator = note[0] != '\0' ? "; " : "";
  if (csv_) {
    char detail[1024] = "";
    add(detail, "%s%s%s", summary, separator, note);
    fprintf(out_, "%s,,%s,,,,", group.title, t.failed == 0 ? "ok" : "failed");
    csv_field(out_, detail);
    fputc('\n', out_);
  } else if (t.failed == 0) {
    fprintf(out_, "  %-*s  ok    %s%s%s\n", title_width(), group.title, summary, separator, note);
  } else {
    // The kept details, each already indented and ended with a newline, follow the FAIL line.
    fprintf(out_, "  %-*s  FAIL  %d of %d checks%s%s\n%s", title_width(), group.title, t.failed,
            t.checks, separator, note, t.details);
    if (t.failed > MAX_DETAILS) {
      fprintf(out_, "    ... and %d more\n", t.failed - MAX_DETAILS);
    }
  }
  fflush(out_);
}

void Report::group(const Group &group, RunFindings &found, const Ending &ending,
                   const RunControl &control, const char *not_run, const char *rerun) {
  Tally &t = found.tally;
  // The run's own rows come first, so in CSV each group's check rows precede its summary row.
  fwrite(found.rows.text, 1, found.rows.used, out_);
  if (found.rows.lost > 0) {
    fprintf(out_, "%s,,lost,,,,\"%u rows did not fit in the run's memory\"\n", group.title,
            found.rows.lost);
  }
  // Here t.failed counts only what the run's own checks found, so the group's kind names only
  // those failures. The fail() calls below add failures without it.
  if (t.failed > 0) {
    kind(group.kind);
  }
  if (not_run != nullptr) {
    fail(t, group, nullptr, not_run);
  }
  services(t, group, found.uses);
  system_calls(t, group, control.system_calls);
  convention(t, group, found.convention);
  // Output from the module is reported once over the whole verification.
  if (ending.output_bytes > 0 && !output_reported_) {
    output_reported_ = true;
    char message[1024];
    snprintf(message, sizeof message,
             "the run wrote %ld bytes to standard output or error, beginning \"%s\"",
             ending.output_bytes, ending.output);
    fail(t, group, "what it calls besides arithmetic", message);
  }
  // How the run ended, where it did not complete: the verification's time
  // out, or its process failed twice where no call ran, give no verdict.
  char no_verdict[1024] = "";
  if (ending.out_of_time) {
    ran_out_ = true;
    add(no_verdict, "not completed: the verification's time ran out");
  } else if (!ending.completed && rerun[0] != '\0' && failed_outside_calls(ending, control)) {
    add(run_failed_, "%s%s", run_failed_[0] != '\0' ? ", " : "", group.id);
    char again[200];
    if (ending.timed_out) {
      snprintf(again, sizeof again, "did not finish within %g s", ending.seconds);
    } else {
      snprintf(again, sizeof again, "the run ended with %s", ending.what);
    }
    add(no_verdict,
        "no verdict: its process failed outside any call of the module, and again in a fresh "
        "one: %s; then %s",
        rerun, again);
  } else if (ending.over_budget) {
    too_slow(t, group, ending);
  } else if (!ending.completed) {
    ended(t, group, ending, control);
  }
  failed_ += t.failed;
  within_ += t.within;
  largest_ulps_ = t.largest_ulps > largest_ulps_ ? t.largest_ulps : largest_ulps_;
  if (t.failed > 0) {
    add(failed_groups_, "%s%s", failed_groups_[0] != '\0' ? ", " : "", group.id);
  }
  // Where the run's system calls could not be watched, its line says why.
  char note[256] = "";
  // The note is shown only for a group that ran.
  if (not_run == nullptr && control.system_calls.watched == 0 &&
      control.system_calls.not_watched[0] != '\0') {
    add(note, "system calls not watched: %s", control.system_calls.not_watched);
  }
  // A no-verdict reason is shown only when nothing else failed. Otherwise the failures decide the
  // line, and the reason is dropped.
  if (no_verdict[0] != '\0' && t.failed == 0) {
    no_verdict_line(group, no_verdict);
  } else {
    // The run's summary is shown only for a completed run; otherwise the line says why there is
    // none.
    line(group, t,
         t.summary[0] != '\0' && ending.completed ? t.summary
         : not_run != nullptr                     ? "not run"
                                                  : "not completed",
         note);
  }
  // In text mode, a group that got a verdict after a rerun also says why its first process was
  // replaced.
  if (rerun[0] != '\0' && !csv_ && no_verdict[0] == '\0') {
    fprintf(out_,
            "    run again in a fresh process: the first failed outside any call of the "
            "module: %s\n",
            rerun);
  }
}

void Report::loading_ended(const char *what) {
  // Counted without a Tally or a group id, so the verdict is broken but carries no "(n checks
  // failed, in ...)" part.
  ++failed_;
  add(ended_, "loading the module did not complete; no group was run");
  if (csv_) {
    fprintf(out_, "loading,,failed,,,,");
    csv_field(out_, what);
    fputc('\n', out_);
  } else {
    fprintf(out_, "  loading the module did not complete: %s\n", what);
  }
  fflush(out_);
}

namespace {

// What every call's preserved registers were checked for (call_record.h),
// or that they were not.
void calls_checked(char (&s)[512]) {
  s[0] = '\0';
  // A null REGISTERS_CHECKED means no register check is made, so nothing else about calls is
  // claimed.
  if (REGISTERS_CHECKED == nullptr) {
    add(s, "callee-saved registers not checked on this architecture");
    return;
  }
  add(s,
      "each with %s set to values of its own and compared after it, and the direction flag "
      "clear on return",
      REGISTERS_CHECKED);
  // Stack bytes are checked only where pointers are narrower than 8 bytes.
  if (sizeof(void *) < 8) {
    add(s, "; %d bytes of arguments removed from the stack (%s)", ARGUMENT_BYTES_REMOVED,
        ARGUMENT_BYTES_REMOVED != 0 ? "__stdcall" : "the C convention");
  }
}

}  // namespace

void Report::ran_out(const char *what) {
  // Counts no failure, so unless another group failed the verdict is no verdict, not broken.
  ran_out_ = true;
  if (csv_) {
    fprintf(out_, "loading,,no verdict,,,,");
    csv_field(out_, what);
    fputc('\n', out_);
  } else {
    fprintf(out_, "  loading the module did not complete: %s\n", what);
  }
  fflush(out_);
}

void Report::loading_left(const LeftBehind &left) {
  if (left.count == 0) {
    return;
  }
  // A group of its own for the loading, so its failures print on a line like any group's.
  constexpr Group LOADING = {"loading", "loading the module", "what its loading leaves behind",
                             "",        Compares::alone,      NEEDS_everywhere};
  Tally t = {};
  // Each fail() below adds one check, so the total comes to PROCESS_STATE_CHECKS. Example: 10
  // checks and 2 left behind start at 8 and end "FAIL 2 of 10 checks".
  t.checks = PROCESS_STATE_CHECKS - left.count;
  for (int i = 0; i < left.count; ++i) {
    fail(t, LOADING, LOADING.kind, left.texts[i]);
  }
  failed_ += t.failed;
  // count is above zero here, so the loading always has failed and is named among the failed
  // groups.
  add(failed_groups_, "%s%s", failed_groups_[0] != '\0' ? ", " : "", LOADING.id);
  line(LOADING, t, "", "");
}

// The verdict's words after its first: what is wrong, or how exact the
// results are, or why there is no verdict.
void Report::describe_verdict(bool broken, char (&verdict)[1024]) const {
  if (broken) {
    // How the module's code ended runs, what is wrong, then how many checks
    // failed and where: "not as documented: its exports and its results (3
    // checks failed, ...)".
    if (ended_[0] != '\0') {
      add(verdict, "%s%s", ended_, kind_count_ > 0 ? "; " : "");
    }
    if (kind_count_ > 0) {
      add(verdict, "not as documented: ");
    }
    for (int i = 0; i < kind_count_; ++i) {
      // Joins the kinds with commas and a final "and". Example: three kinds A, B, C give "A, B and
      // C".
      add(verdict, "%s%s", i == 0 ? "" : i + 1 == kind_count_ ? " and " : ", ", kinds_[i]);
    }
    if (failed_groups_[0] != '\0') {
      add(verdict, " (%d check%s failed, in %s; see above)", failed_, failed_ == 1 ? "" : "s",
          failed_groups_);
    }
  } else if (run_failed_[0] != '\0') {
    add(verdict,
        "the verification itself failed: the process of %s failed outside any call of the "
        "module, twice, each time in a fresh process; nothing is known against the module",
        run_failed_);
  } else if (ran_out_) {
    add(verdict,
        "the machine too slow: the verification's time ran out before its checks ended, with "
        "no fault found; run it again on a quieter machine or with a longer --total-limit");
  } else if (within_ > 0) {
    add(verdict,
        "exact, except %d result(s) through this C library's pow, within %d ulp (largest %llu)",
        within_, POW_ULP_BOUND, largest_ulps_);
  } else {
    add(verdict, "every result exact");
  }
  // A broken verdict still says the verification was incomplete, since groups not run may have
  // failed too.
  if (broken && (ran_out_ || run_failed_[0] != '\0')) {
    add(verdict, "; %s",
        ran_out_ ? "the verification's time ran out before every group ran"
                 : "the verification itself failed in a group");
  }
}

int Report::finish(const char *path, const char *version, const char *platform,
                   const char *c_runtime, const char *warning, const Group *only, uint64_t seed) {
  const char *shown_version = version[0] != '\0' ? version : "not recorded in the file";
  const bool broken = failed_ > 0;
  char verdict[1024] = "";
  describe_verdict(broken, verdict);
  if (only != nullptr) {
    add(verdict, " (group %s only)", only->id);
  }
  char calls[512], shown_seed[32];
  calls_checked(calls);
  snprintf(shown_seed, sizeof shown_seed, "%llu", static_cast<unsigned long long>(seed));
  // The exit status follows the same order as describe_verdict: broken first, then the
  // verification's own failure, then running out of time.
  const int status = broken                   ? BROKEN
                     : run_failed_[0] != '\0' ? NO_VERDICT_FAILED
                     : ran_out_               ? NO_VERDICT_TOO_SLOW
                                              : VERIFIED;
  const char *const word = status == BROKEN ? "broken" : status == VERIFIED ? "verified" : "none";
  const char *const shown = status == BROKEN     ? "BROKEN"
                            : status == VERIFIED ? "VERIFIED"
                                                 : "no verdict";
  if (csv_) {
    // Six summary rows, one per name; a row whose value is empty is left out.
    const char *const names[] = {"module", "version", "platform", "calls", "seed", "warning"};
    char shown_platform[1024] = "";
    // Platform and C runtime share one field, as in the text form's platform line.
    add(shown_platform, "%s; %s", platform, c_runtime);
    const char *const values[] = {path, shown_version, shown_platform, calls, shown_seed, warning};
    for (int i = 0; i < 6; ++i) {
      if (values[i][0] != '\0') {
        fprintf(out_, "summary,%s,,,,,", names[i]);
        csv_field(out_, values[i]);
        fputc('\n', out_);
      }
    }
    fprintf(out_, "summary,verdict,%s,,,,", word);
    csv_field(out_, verdict);
    fputc('\n', out_);
  } else {
    fprintf(out_, "\nmodule:   %s\nversion:  %s\nplatform: %s; %s\ncalls:    %s\n", path,
            shown_version, platform, c_runtime, calls);
    fprintf(out_, "seed:     %s (of the random states: --seed %s repeats them)\n", shown_seed,
            shown_seed);
    if (warning[0] != '\0') {
      fprintf(out_, "warning:  %s\n", warning);
    }
    fprintf(out_, "verdict:  %s: %s\n", shown, verdict);
  }
  fflush(out_);
  // The caller can use this as the process's exit status, as the header's constants define it.
  return status;
}

}  // namespace velmorax_probe
