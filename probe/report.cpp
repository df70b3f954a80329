// The report of `velmorax-probe --verify`: what report.h declares. C headers
// only (see verify.h).
#include "report.h"

#include <stdarg.h>
#include <string.h>

namespace velmorax_probe {

namespace {

// Appends printf-style text to a fixed buffer; what does not fit is cut off.
void append(char *s, size_t size, size_t &n, const char *format, va_list args) {
  if (n + 1 >= size) {
    return;
  }
  const int written = vsnprintf(s + n, size - n, format, args);
  if (written > 0) {
    n += static_cast<size_t>(written) < size - n ? static_cast<size_t>(written) : size - n - 1;
  }
}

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
  if (rows.used + n >= sizeof rows.text) {
    ++rows.lost;
    return;
  }
  memcpy(rows.text + rows.used, text, n);
  rows.used += static_cast<uint32_t>(n);
}

// A text quoted as a CSV field, appended to s.
template <size_t N> void add_csv_field(char (&s)[N], const char *text) {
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

void hex(double v, char (&s)[40]) {
  const uint64_t b = bits(v);
  const bool negative = (b >> 63) != 0;
  const int exponent = static_cast<int>((b >> 52) & 0x7FF);
  uint64_t mantissa = b & 0xFFFFFFFFFFFFFull;
  if (exponent == 0x7FF) {
    snprintf(s, sizeof s, "%s", mantissa != 0 ? "nan" : negative ? "-inf" : "inf");
    return;
  }
  if (exponent == 0 && mantissa == 0) {
    snprintf(s, sizeof s, "%s0x0.0p+0", negative ? "-" : "");
    return;
  }
  int digits = 13;
  while (digits > 1 && (mantissa & 0xF) == 0) {
    mantissa >>= 4;
    --digits;
  }
  snprintf(s, sizeof s, "%s0x%d.%0*llxp%+d", negative ? "-" : "", exponent != 0 ? 1 : 0, digits,
           static_cast<unsigned long long>(mantissa), exponent != 0 ? exponent - 1023 : -1022);
}

unsigned long long ulps(double a, double b) {
  if (a != a || b != b) {
    return 0;
  }
  const auto ordered = [](uint64_t u) -> int64_t {
    return (u >> 63) != 0 ? -static_cast<int64_t>(u & 0x7FFFFFFFFFFFFFFFull)
                          : static_cast<int64_t>(u);
  };
  const int64_t x = ordered(bits(a));
  const int64_t y = ordered(bits(b));
  return x > y ? static_cast<unsigned long long>(x) - static_cast<unsigned long long>(y)
               : static_cast<unsigned long long>(y) - static_cast<unsigned long long>(x);
}

void describe_call(const CallRecord &r, bool calling, char (&s)[512]) {
  s[0] = '\0';
  if (!calling) {
    add(s, "%s", note_text(r.idle));
    return;
  }
  const char *what = r.case_index >= 0 && r.case_index < CASE_COUNT ? CASES[r.case_index].what
                     : r.what != static_cast<int32_t>(Note::None)   ? note_text(r.what)
                                                                    : "a state";
  add(s, "%s: %s, count %lld, T = %.17g K, x = (%.17g, %.17g)",
      routine_name(static_cast<Routine>(r.routine)), what, static_cast<long long>(r.ncomp), r.t,
      r.x1, r.x2);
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
  if (!csv_) {
    return;
  }
  char want[40], have[40], row[1024] = "";
  hex(expected, want);
  hex(got, have);
  add(row, "%s,", group_.title);
  add_csv_field(row, name);
  add(row, ",%s,%s,%s,%llu,\n", status, want, have, ulps(got, expected));
  add_row(rows_, row);
}

void Findings::within_bound(unsigned long long d) {
  ++t_.within;
  t_.largest_ulps = d > t_.largest_ulps ? d : t_.largest_ulps;
}

void Findings::summary(const char *format, ...) {
  size_t n = 0;
  va_list args;
  va_start(args, format);
  append(t_.summary, sizeof t_.summary, n, format, args);
  va_end(args);
}

void Report::header(const char *path) {
  if (csv_) {
    fprintf(out_, "group,check,status,expected,got,ulps,detail\n");
  } else {
    fprintf(out_, "velmorax-probe --verify: checking %s\n\n", path);
  }
  fflush(out_);
}

void Report::kind(const char *k) {
  for (int i = 0; i < kind_count_; ++i) {
    if (strcmp(kinds_[i], k) == 0) {
      return;
    }
  }
  if (kind_count_ < static_cast<int>(sizeof kinds_ / sizeof kinds_[0])) {
    kinds_[kind_count_++] = k;
  }
}

void Report::fail(Tally &t, const Group &group, const char *k, const char *message) {
  ++t.checks;
  ++t.failed;
  if (k != nullptr) {
    kind(k);
  }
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
    const int32_t key = u.abi << 16 | u.number;
    bool reported = false;
    for (int k = 0; k < system_calls_reported_count_ && !reported; ++k) {
      reported = system_calls_reported_[k] == key;
    }
    if (reported) {
      continue;
    }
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
  if (breach.noted == 0 || convention_reported_) {
    return;
  }
  convention_reported_ = true;
  char call[512], message[1024];
  describe_call(breach.call, true, call);
  if (breach.changed >= 0) {
    const bool wide = breach.changed >= SAVED_GPRS;
    char before[40], after[40];
    snprintf(before, sizeof before, wide ? "0x%016llx%016llx" : "0x%016llx",
             static_cast<unsigned long long>(breach.before[wide ? 1 : 0]),
             static_cast<unsigned long long>(breach.before[0]));
    snprintf(after, sizeof after, wide ? "0x%016llx%016llx" : "0x%016llx",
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
    how = strncmp(ending.what, "the process's exit", 18) == 0
              ? (calling ? "a call ended the process" : "the module ended the process")
              : (calling ? "a call crashed" : "the module crashed");
  }
  fail(t, group, nullptr, message);
  if (strstr(ended_, how) == nullptr) {
    add(ended_, "%s%s", ended_[0] != '\0' ? "; " : "", how);
  }
}

void Report::line(const Group &group, const Tally &t, const char *summary, const char *note) {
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
    fprintf(out_, "  %-*s  FAIL  %d of %d checks%s%s\n%s", title_width(), group.title, t.failed,
            t.checks, separator, note, t.details);
    if (t.failed > MAX_DETAILS) {
      fprintf(out_, "    ... and %d more\n", t.failed - MAX_DETAILS);
    }
  }
  fflush(out_);
}

void Report::group(const Group &group, RunFindings &found, const Ending &ending,
                   const RunControl &control, const char *not_run) {
  Tally &t = found.tally;
  fwrite(found.rows.text, 1, found.rows.used, out_);
  if (found.rows.lost > 0) {
    fprintf(out_, "%s,,lost,,,,\"%u rows did not fit in the run's memory\"\n", group.title,
            found.rows.lost);
  }
  if (t.failed > 0) {
    kind(group.kind);
  }
  if (not_run != nullptr) {
    fail(t, group, nullptr, not_run);
  }
  services(t, group, found.uses);
  system_calls(t, group, control.system_calls);
  convention(t, group, found.convention);
  if (ending.output_bytes > 0 && !output_reported_) {
    output_reported_ = true;
    char message[1024];
    snprintf(message, sizeof message,
             "the run wrote %ld bytes to standard output or error, beginning \"%s\"",
             ending.output_bytes, ending.output);
    fail(t, group, "what it calls besides arithmetic", message);
  }
  if (!ending.completed) {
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
  if (not_run == nullptr && control.system_calls.watched == 0 &&
      control.system_calls.not_watched[0] != '\0') {
    add(note, "system calls not watched: %s", control.system_calls.not_watched);
  }
  line(group, t,
       t.summary[0] != '\0' && ending.completed ? t.summary
       : not_run != nullptr                     ? "not run"
                                                : "not completed",
       note);
}

void Report::loading_ended(const char *what) {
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

int Report::finish(const char *path, const char *version, const char *platform,
                   const char *c_runtime, const char *warning, const Group *only) {
  const char *shown_version = version[0] != '\0' ? version : "not recorded in the file";
  const bool broken = failed_ > 0;
  char verdict[1024] = "";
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
      add(verdict, "%s%s", i == 0 ? "" : i + 1 == kind_count_ ? " and " : ", ", kinds_[i]);
    }
    if (failed_groups_[0] != '\0') {
      add(verdict, " (%d check%s failed, in %s; see above)", failed_, failed_ == 1 ? "" : "s",
          failed_groups_);
    }
  } else if (within_ > 0) {
    add(verdict,
        "exact, except %d result(s) through this C library's pow, within %d ulp (largest %llu)",
        within_, POW_ULP_BOUND, largest_ulps_);
  } else {
    add(verdict, "every result exact");
  }
  if (only != nullptr) {
    add(verdict, " (group %s only)", only->id);
  }
  if (csv_) {
    const char *const names[] = {"module", "version", "platform", "warning"};
    char shown_platform[1024] = "";
    add(shown_platform, "%s; %s", platform, c_runtime);
    const char *const values[] = {path, shown_version, shown_platform, warning};
    for (int i = 0; i < 4; ++i) {
      if (values[i][0] != '\0') {
        fprintf(out_, "summary,%s,,,,,", names[i]);
        csv_field(out_, values[i]);
        fputc('\n', out_);
      }
    }
    fprintf(out_, "summary,verdict,%s,,,,", broken ? "broken" : "verified");
    csv_field(out_, verdict);
    fputc('\n', out_);
  } else {
    fprintf(out_, "\nmodule:   %s\nversion:  %s\nplatform: %s; %s\n", path, shown_version, platform,
            c_runtime);
    if (warning[0] != '\0') {
      fprintf(out_, "warning:  %s\n", warning);
    }
    fprintf(out_, "verdict:  %s: %s\n", broken ? "BROKEN" : "VERIFIED", verdict);
  }
  fflush(out_);
  return broken ? BROKEN : VERIFIED;
}

}  // namespace velmorax_probe
