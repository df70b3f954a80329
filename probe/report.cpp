// The report of `velmorax-probe --verify`: what report.h declares. C headers
// only (see verify.h).
#include "report.h"

#include <stdarg.h>
#include <string.h>

#include "module_version.h"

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

void describe_call(const CallRecord &call, char (&s)[512]) {
  s[0] = '\0';
  if (call.not_a_call != nullptr) {
    add(s, "%s", call.not_a_call);
  } else {
    add(s, "%s: %s, count %lld, T = %.17g K, x = (%.17g, %.17g)", routine_name(call.routine),
        call.what != nullptr ? call.what : "a state", static_cast<long long>(call.state.ncomp),
        call.state.t, call.state.x1, call.state.x2);
    if (call.placement >= 0) {
      char where[128];
      placement_name(call.placement, where);
      add(s, " [%s]", where);
    }
  }
  if (call.variation != nullptr && call.variation[0] != '\0') {
    add(s, ", %s", call.variation);
  }
}

Report::Report(FILE *out, bool csv)
    : out_(out), csv_(csv), tally_(static_cast<Tally *>(shared_memory(sizeof(Tally)))) {}

void Report::header(const char *path) {
  if (csv_) {
    fprintf(out_, "group,check,status,expected,got,ulps,detail\n");
  } else {
    fprintf(out_, "velmorax-probe --verify: checking %s\n\n", path);
  }
}

void Report::begin(const Group &group) {
  group_ = &group;
  memset(tally_, 0, sizeof *tally_);
  tally_->call.not_a_call = "the group's own work, before its first call";
}

void Report::fail(const char *message) {
  ++tally_->failed;
  if (csv_) {
    fprintf(out_, "%s,,failed,,,,", group_->title);
    csv_field(out_, message);
    fputc('\n', out_);
    fflush(out_);  // a fault later in the run loses no row
  } else if (tally_->failed <= MAX_DETAILS) {
    add(tally_->details, "    %s\n", message);
  }
}

void Report::check(bool ok, const char *format, ...) {
  ++tally_->checks;
  if (ok) {
    return;
  }
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  fail(message);
}

void Report::value(const char *name, const char *status, double expected, double got) {
  if (!csv_) {
    return;
  }
  char want[40], have[40];
  hex(expected, want);
  hex(got, have);
  fprintf(out_, "%s,", group_->title);
  csv_field(out_, name);
  fprintf(out_, ",%s,%s,%s,%llu,\n", status, want, have, ulps(got, expected));
  fflush(out_);
}

void Report::within_bound(unsigned long long d) {
  ++tally_->within;
  tally_->largest_ulps = d > tally_->largest_ulps ? d : tally_->largest_ulps;
}

void Report::summary(const char *format, ...) {
  size_t n = 0;
  va_list args;
  va_start(args, format);
  append(tally_->summary, sizeof tally_->summary, n, format, args);
  va_end(args);
}

void Report::end(const Ending &ending) {
  Tally &t = *tally_;
  const int failed_checks = t.failed;
  if (!ending.completed) {
    // A fault is a failure of the group, named with the call it ended.
    char call[512], message[1024];
    describe_call(t.call, call);
    snprintf(message, sizeof message,
             "%s: the run ended with %s; a host making this call would stop there", call,
             ending.what);
    ++t.checks;
    fail(message);
    crashed_ = true;
  }
  // What the group's own failures say is wrong, once in the verdict (a
  // crash alone says only that).
  bool listed = false;
  for (int i = 0; i < kind_count_; ++i) {
    listed = listed || strcmp(kinds_[i], group_->kind) == 0;
  }
  if (failed_checks > 0 && !listed &&
      kind_count_ < static_cast<int>(sizeof kinds_ / sizeof kinds_[0])) {
    kinds_[kind_count_++] = group_->kind;
  }
  failed_ += t.failed;
  within_ += t.within;
  largest_ulps_ = t.largest_ulps > largest_ulps_ ? t.largest_ulps : largest_ulps_;
  if (t.failed > 0) {
    add(failed_groups_, "%s%s", failed_groups_[0] != '\0' ? ", " : "", group_->id);
  }
  const char *summary = t.summary[0] != '\0' ? t.summary : "not completed";
  if (csv_) {
    fprintf(out_, "%s,,%s,,,,", group_->title, t.failed == 0 ? "ok" : "failed");
    csv_field(out_, summary);
    fputc('\n', out_);
  } else if (t.failed == 0) {
    fprintf(out_, "  %-*s  ok    %s\n", title_width(), group_->title, summary);
  } else {
    fprintf(out_, "  %-*s  FAIL  %d of %d checks\n%s", title_width(), group_->title, t.failed,
            t.checks, t.details);
    if (t.failed > MAX_DETAILS) {
      fprintf(out_, "    ... and %d more\n", t.failed - MAX_DETAILS);
    }
  }
  fflush(out_);
}

int Report::finish(const Target &target, const char *c_runtime, const Group *only) {
  VersionText version;
  module_version(target.path, version);
  const char *shown_version = version[0] != '\0' ? version : "not recorded in the file";
  const bool broken = failed_ > 0;
  char verdict[1024] = "";
  if (broken) {
    // What is wrong, then how many checks failed and where: "not as
    // documented: its exports and its results (3 checks failed, ...)".
    if (crashed_) {
      add(verdict, "a call crashed%s", kind_count_ > 0 ? "; " : "");
    }
    if (kind_count_ > 0) {
      add(verdict, "not as documented: ");
    }
    for (int i = 0; i < kind_count_; ++i) {
      add(verdict, "%s%s", i == 0 ? "" : i + 1 == kind_count_ ? " and " : ", ", kinds_[i]);
    }
    add(verdict, " (%d check%s failed, in %s; see above)", failed_, failed_ == 1 ? "" : "s",
        failed_groups_);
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
    const char *const names[] = {"module", "version", "platform"};
    char platform[1024] = "";
    add(platform, "%s; %s", target.platform, c_runtime);
    const char *const values[] = {target.path, shown_version, platform};
    for (int i = 0; i < 3; ++i) {
      fprintf(out_, "summary,%s,,,,,", names[i]);
      csv_field(out_, values[i]);
      fputc('\n', out_);
    }
    fprintf(out_, "summary,verdict,%s,,,,", broken ? "broken" : "verified");
    csv_field(out_, verdict);
    fputc('\n', out_);
  } else {
    fprintf(out_, "\nmodule:   %s\nversion:  %s\nplatform: %s; %s\n", target.path, shown_version,
            target.platform, c_runtime);
    fprintf(out_, "verdict:  %s: %s\n", broken ? "BROKEN" : "VERIFIED", verdict);
  }
  fflush(out_);
  return broken ? BROKEN : VERIFIED;
}

}  // namespace velmorax_probe
