// velmorax-probe: a reference host for the property module.
//
// Loads a module file by path, resolves the three procedures by name, lays
// out a host work array with the inputs at positions other than 1 and prints
// the three results for one composition at one or more temperatures. Inputs
// that are probably a slip (percentages, a lone fraction, temperatures the
// model does not cover) are printed as given, with a warning on standard
// error.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "call.h"
#include "load_module.h"
#include "module_file.h"
#include "module_version.h"
#include "velmorax.h"
#include "verify.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

using namespace velmorax_probe;

constexpr int EXIT_USAGE = 2;

// The temperatures within which docs/model.md finds the heat capacity close
// to reference data; outside them the probe warns.
constexpr double DOCUMENTED_LOW_K = 250.0;
constexpr double DOCUMENTED_HIGH_K = 1100.0;
// How far the mole fractions may sum from 1 before the probe warns.
constexpr double SUM_TOLERANCE = 1e-6;

// Whether units are written in ASCII (Pa s, uPa s): on a Windows console
// that cannot show UTF-8.
bool ascii_units = false;

// text as printed: with ASCII unit names where the console needs them.
std::string units(std::string text) {
  if (ascii_units) {
    for (const auto &[utf8, ascii] : {std::pair<std::string, std::string>{"\xC2\xB7", " "},
                                      std::pair<std::string, std::string>{"\xC2\xB5", "u"}}) {
      for (std::size_t at; (at = text.find(utf8)) != std::string::npos;) {
        text.replace(at, utf8.size(), ascii);
      }
    }
  }
  return text;
}

const char USAGE[] = R"(Usage: velmorax-probe [options]

Loads the velmorax property module as a host does (by path, resolving the
procedures by name) and prints, for one nitrogen/oxygen composition, the mean
molar mass, the molar enthalpy relative to 273.15 K and the viscosity at each
temperature.

Options (--name VALUE or --name=VALUE):
  --module PATH           module file to load (default: the module beside
                          this program, else ../lib/ from it when installed);
                          a bare file name means the file in this folder
  --x X1[,X2]             mole fractions of nitrogen and oxygen, in that order
                          (default: 0.79,0.21); one value calls the module
                          with nitrogen alone
  -T, --temperature LIST  temperatures in kelvin, comma-separated, with '.' as
                          the decimal point (default: 300)
  --sweep START:STOP:STEP temperatures START, START+STEP, ... up to STOP, in
                          kelvin; START <= STOP, STEP > 0. Given with -T, the
                          sweep follows.
  --csv                   comma-separated output, values in full precision
  --hex                   each result as the bit pattern of its double
                          (0x403CD99D883BA345 for 28.850060000000003), to
                          compare a host's results bit for bit
  --verify                check the module instead: run the project's case
                          table, the documented formula and the host-side
                          conventions against it and print one line per
                          group of checks and a verdict (with --csv, one row
                          per check)
  --group NAME            with --verify, run one group of checks only (the
                          groups are listed at the end)
  --time-limit SECONDS    with --verify, how long one call of the module may
                          take before it counts as hanging (default: 1); only
                          the module's own time counts, not the time its
                          thread waits for a busy machine's CPU
  --total-limit SECONDS   with --verify, how long the whole verification may
                          take before it gives up with no verdict (default:
                          300, 1200 under Wine, times the time limit where
                          that is above 1)
  --seed N                with --verify, the seed of the random states it
                          checks (default: a new one each run, which the
                          report prints: --seed with it repeats the run)
  --version               print the probe's version and the module file's,
                          and exit
  --help                  print this help and exit

Output columns: T in K, mean molar mass M in g/mol, enthalpy H in kJ/mol,
viscosity mu in Pa·s and in µPa·s. Numbers are printed in the shortest form
that reads back as the same double, so every digit shown is the module's.

Warnings (standard error; the results are still printed, exit status 0):
mole fractions that do not sum to 1, a single fraction, a negative fraction
or one above 1 (percentages?), a list that reads as if written with a
decimal comma (--x 0,79; -T 300,5), temperatures at or below 0 K, and
temperatures outside 250 to 1100 K, where the model's heat capacity is
documented to hold (in the package's page on the model, model.md). The
module computes whatever it is given; the warnings are the probe's.

Exit status: 0 on success, 2 for bad input (an unreadable or out-of-range
number, more than two mole fractions, a sweep that runs backwards, a file
that is not a module for this platform, a module that cannot be loaded or
lacks a procedure). With --verify: 0 if every result is exact, or the ones
that go through the C library's pow are within 4 ulp of the correctly rounded
value and exactly the documented formula's with that pow; 1 if a check fails
(each failure names the case, the expected and the actual value) or the
module is too slow; 2 as above; no verdict: 4 where the verification's time
ran out first (the machine too slow to tell), 5 where the verification itself
failed (a group's process failed outside any call of the module, twice).
)";

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "velmorax-probe: error: %s\n", message.c_str());
  std::exit(EXIT_USAGE);
}

void warn(const std::string &message) {
  std::fprintf(stderr, "velmorax-probe: warning: %s\n", message.c_str());
  std::fflush(stderr);
}

std::string shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

double parse_number(std::string_view text, const char *what) {
  double value = 0.0;
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (!text.empty() && ptr == end && ec == std::errc::result_out_of_range) {
    fail(std::string(what) + " '" + std::string(text) + "' is out of the range of a double");
  }
  if (text.empty() || ec != std::errc() || ptr != end) {
    fail("cannot read " + std::string(what) + " '" + std::string(text) + "' as a number");
  }
  return value;
}

// A limit of --verify's in seconds, what of option: above 0, at most most.
double parse_seconds(std::string_view text, const char *what, const char *option, long most) {
  const double seconds = parse_number(text, what);
  if (!(seconds > 0.0) || !(seconds <= static_cast<double>(most))) {
    fail(std::string(option) + " takes seconds above 0, at most " + std::to_string(most));
  }
  return seconds;
}

// --seed's value: a whole number that fits 64 bits.
std::uint64_t parse_seed(std::string_view text) {
  std::uint64_t seed = 0;
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, seed);
  if (text.empty() || ec != std::errc() || ptr != end) {
    fail("--seed takes a whole number from 0 to 18446744073709551615, not '" + std::string(text) +
         "'");
  }
  return seed;
}

std::vector<double> parse_list(std::string_view text, const char *what) {
  std::vector<double> values;
  for (;;) {
    const std::size_t comma = text.find(',');
    values.push_back(parse_number(text.substr(0, comma), what));
    if (comma == std::string_view::npos) {
      return values;
    }
    text.remove_prefix(comma + 1);
  }
}

bool digits_only(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a list given to --x or -T reads as if written with a decimal comma
// (0,79 for 0.79; 300,5 for 300.5): it has no '.', and some element is
// followed by digits that, read as a separate number, make no sense there.
// For --x that is an element 0 or 1 followed by digits other than 0 or 1
// (0,79; 0,79,0,21; but not 1,0 or 0,1, which are pure gases); for -T an
// element followed by a smaller one (300,5; 273,15; but not 250,300).
// values are the list's elements as read. Returns the list with those
// pairs joined by '.', or empty if none.
std::string decimal_comma_reading(std::string_view text, const std::vector<double> &values,
                                  bool fractions) {
  if (text.find('.') != std::string_view::npos) {
    return "";
  }
  std::vector<std::string_view> items;
  for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos;) {
    items.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  items.push_back(text);
  const auto joined = [&](std::size_t i) {
    if (i + 1 >= items.size() || !digits_only(items[i]) || !digits_only(items[i + 1])) {
      return false;
    }
    if (fractions) {
      const auto pure = [](std::string_view s) { return s == "0" || s == "1"; };
      return pure(items[i]) && !pure(items[i + 1]);
    }
    return values[i + 1] < values[i];
  };
  std::string meant;
  bool any = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    meant += (meant.empty() ? "" : ",") + std::string(items[i]);
    if (joined(i)) {
      meant += "." + std::string(items[++i]);
      any = true;
    }
  }
  return any ? meant : "";
}

// "300 K"; "inf" and "nan" without the unit.
std::string kelvin(double t) { return shortest(t) + (std::isfinite(t) ? " K" : ""); }

// "300 K, 5 K"
std::string kelvin_list(const std::vector<double> &temperatures) {
  std::string s;
  for (const double t : temperatures) {
    s += (s.empty() ? "" : ", ") + kelvin(t);
  }
  return s;
}

void append_sweep(std::string_view text, std::vector<double> &temperatures) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    fail("--sweep takes START:STOP:STEP, got '" + std::string(text) + "'");
  }
  const double start = parse_number(text.substr(0, first), "sweep start");
  const double stop = parse_number(text.substr(first + 1, second - first - 1), "sweep stop");
  const double step = parse_number(text.substr(second + 1), "sweep step");
  if (!std::isfinite(start) || !std::isfinite(stop) || !(step > 0.0) || !std::isfinite(step)) {
    fail("--sweep needs finite START and STOP and a finite STEP above zero");
  }
  if (start > stop) {
    fail("--sweep runs from START up to STOP, but START " + shortest(start) + " is above STOP " +
         shortest(stop));
  }
  constexpr double MAX_ROWS = 1e6;
  if ((stop - start) / step >= MAX_ROWS) {
    fail("--sweep would print more than a million rows");
  }
  // Each temperature is START + i * STEP, so no error accumulates along the sweep.
  for (std::int64_t i = 0;; ++i) {
    const double t = start + static_cast<double>(i) * step;
    if (t > stop) {
      break;
    }
    temperatures.push_back(t);
  }
}

#if defined(_WIN32)
// The UTF-8 text of a string the system gives in UTF-16.
std::string utf8(const wchar_t *wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 1 ? static_cast<std::size_t>(bytes - 1) : 0, '\0');
  if (bytes > 1) {
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  }
  return text;
}
#endif

// Folder of this executable.
std::string program_folder() {
  std::string exe;
#if defined(_WIN32)
  std::vector<wchar_t> wide(WidePath::MAX_CHARS);
  const DWORD n = GetModuleFileNameW(nullptr, wide.data(), WidePath::MAX_CHARS);
  if (n > 0 && n < WidePath::MAX_CHARS) {
    exe = utf8(wide.data());
  }
  const std::size_t slash = exe.find_last_of("\\/");
#else
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0) {
    exe.assign(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t slash = exe.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// The folder separator this platform writes paths with.
#if defined(_WIN32)
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

// The module beside this executable, which is where the build and the
// Windows package put it; elsewhere, failing that, the one in the install
// prefix's lib/, beside whose bin/ an installed probe sits.
std::string default_module_path() {
  const std::string dir = program_folder();
  const std::string beside = dir + SEPARATOR + VELMORAX_MODULE_FILE_NAME;
#if !defined(_WIN32)
  const std::string installed = dir + "/../lib/" + VELMORAX_MODULE_FILE_NAME;
  if (std::FILE *f = open_for_reading(beside.c_str())) {
    std::fclose(f);
    return beside;
  }
  if (std::FILE *f = open_for_reading(installed.c_str())) {
    std::fclose(f);
    return installed;
  }
#endif
  return beside;
}

// The path to hand to the loader for the file the user named. A name without
// a folder would make the loader search its library path (or on Windows its
// DLL search order) instead of taking the file in the current folder.
std::string loader_path(const std::string &path) {
#if defined(_WIN32)
  std::vector<wchar_t> full(WidePath::MAX_CHARS);
  const DWORD n =
      GetFullPathNameW(WidePath(path.c_str()).text, WidePath::MAX_CHARS, full.data(), nullptr);
  return n > 0 && n < WidePath::MAX_CHARS ? utf8(full.data()) : path;
#else
  return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

// Display width of a UTF-8 string: one column per code point.
std::size_t columns(const std::string &s) {
  std::size_t n = 0;
  for (const unsigned char c : s) {
    n += (c & 0xC0u) != 0x80u;
  }
  return n;
}

// Checks that the module file at path (named with --module, or the
// default) is a module for this platform, then loads it in a process of its
// own, where its code cannot end this program (with call_each, calling each
// procedure there once); a file that is no module, that the loader refuses
// or that lacks a procedure ends the program with status 2 and one line
// saying why and what to do. A loading that ended its process is left to
// the caller.
LoadTrial try_module(const std::string &path, bool path_given, const Target &target,
                     bool call_each) {
  const FileCheck file = check_module_file(path);
  if (!file.opened && is_folder(path.c_str())) {
    fail(path + " is a folder: give the module file in it, e.g. --module " + path + SEPARATOR +
         VELMORAX_MODULE_FILE_NAME);
  }
  if (!file.opened && !path_given) {
#if defined(_WIN32)
    fail("no module file beside the probe (" + path + ": " + file.what +
         "); give its path with --module PATH");
#else
    fail("no module file beside the probe (" + path + ": " + file.what +
         "), nor in ../lib/ of an installed tree; give its path with --module PATH");
#endif
  }
  if (!file.opened) {
    fail("cannot open module file " + path + ": " + file.what);
  }
  if (!file.loadable) {
    fail(path + " is " + file.what + ", not a module for " + this_platform());
  }
  const LoadTrial trial = try_loading(target, call_each);
  if (trial.state == LoadTrial::CannotLoad) {
    fail(trial.message);
  }
  if (trial.state == LoadTrial::Missing) {
    fail("module " + path + " lacks the procedure " + trial.message);
  }
  return trial;
}

// Loads the module file at path into this program, once a trial in a
// process of its own has shown that its loading and its procedures return.
Procedures open_module(const std::string &path, bool path_given, const Target &target,
                       LoadedModule &module) {
  const LoadTrial trial = try_module(path, path_given, target, true);
  if (trial.state != LoadTrial::Loaded) {
    fail("cannot load " + path + ": " + trial.message);
  }
  module.open(target.loader_path);
  if (!module.ok()) {
    fail(module.error());
  }
  const Procedures p = module.procedures();
  if (const char *missing = p.missing()) {
    fail("module " + path + " lacks the procedure " + missing);
  }
  return p;
}

// The probe's version, and the version the module file at path carries; 0,
// or 2 where the file cannot be read as a module for this platform.
int print_versions(const std::string &path) {
  std::printf("velmorax-probe %s\n", VELMORAX_VERSION_STRING);
  const FileCheck file = check_module_file(path);
  if (!file.opened) {
    std::printf("module: %s: cannot open it: %s\n", path.c_str(), file.what.c_str());
    return EXIT_USAGE;
  }
  if (!file.loadable) {
    std::printf("module: %s: %s, not a module for %s\n", path.c_str(), file.what.c_str(),
                this_platform().c_str());
    return EXIT_USAGE;
  }
  VersionText version;
  module_version(path.c_str(), version);
  std::printf("module: %s, version %s\n", path.c_str(),
              version[0] != '\0' ? version : "not recorded in the file");
  return 0;
}

// Warnings for mole fractions that are probably not what the user meant.
void check_fractions(const std::vector<double> &x) {
  static const char *const NAMES[] = {"x(N2)", "x(O2)"};
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (x[k] < 0.0) {
      warn(std::string(NAMES[k]) + " = " + shortest(x[k]) + " is negative");
    } else if (x[k] > 1.0) {
      warn(std::string(NAMES[k]) + " = " + shortest(x[k]) +
           " is above 1: the module takes mole fractions, not percentages (" + shortest(x[k]) +
           " % is " + shortest(x[k] / 100.0) + ")");
    }
  }
  if (x.size() == 1) {
    warn(
        "one mole fraction given: the module is called for nitrogen alone (count 1), with no "
        "oxygen; for a mixture give both, e.g. --x 0.79,0.21");
    return;
  }
  const double sum = x[0] + x[1];
  if (!(std::fabs(sum - 1.0) <= SUM_TOLERANCE)) {
    warn("the mole fractions sum to " + shortest(sum) +
         ", not 1; the module uses them as given, without normalising");
  }
}

// Warnings for temperatures the model does not describe: one line per kind,
// naming the temperatures (or, for many, how many and the extremes).
void check_temperatures(const std::vector<double> &temperatures) {
  std::vector<double> not_physical, outside;
  for (const double t : temperatures) {
    if (!(t > 0.0) || std::isinf(t)) {
      not_physical.push_back(t);
    } else if (t < DOCUMENTED_LOW_K || t > DOCUMENTED_HIGH_K) {
      outside.push_back(t);
    }
  }
  const auto list = [&](const std::vector<double> &ts) {
    if (ts.size() <= 4) {
      return kelvin_list(ts);
    }
    const auto [lo, hi] = std::minmax_element(ts.begin(), ts.end());
    return std::to_string(ts.size()) + " of " + std::to_string(temperatures.size()) + ", from " +
           kelvin(*lo) + " to " + kelvin(*hi);
  };
  if (!not_physical.empty()) {
    warn("temperatures at or below 0 K or not finite: " + list(not_physical) +
         "; the results are not physical");
  }
  if (!outside.empty()) {
    warn(
        "temperatures outside 250 to 1100 K, where the model is documented to hold "
        "(the package's page on the model, model.md): " +
        list(outside));
  }
}

struct Row {
  double t, molar_mass, enthalpy, viscosity;
};

// The three results at T, called as a host does in the layout "T 4, x1 7,
// result 3" (call.h): the second state value at position 2, the result at
// position 3 of a result array of five, and every element the module was
// not pointed at a guard, so that a read of it would show in the results.
Row evaluate(const Procedures &p, double t, const std::vector<double> &x) {
  constexpr int PLACEMENT = 1 * LINE_DOUBLES;  // that layout, at the start of a line
  static_assert(LAYOUTS[1].t_pos == 4 && LAYOUTS[1].x_pos == 7 && LAYOUTS[1].result_pos == 3);
  const auto result = [&](Routine r) {
    const Case c{"",  r,    static_cast<std::int64_t>(x.size()), t, x[0], x.size() > 1 ? x[1] : NaN,
                 0.0, false};
    return call_placed(p[r], c, PLACEMENT, NaN, nullptr).result;
  };
  return {t, result(Routine::MolarMass), result(Routine::Enthalpy), result(Routine::Viscosity)};
}

// "0x403CD99D883BA345": the bits of a double, as a host in any language
// can print them.
std::string bit_pattern(double v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%016llX", static_cast<unsigned long long>(bits(v)));
  return s;
}

// The printed cells of each row, headings first: the results in the
// shortest decimal form that reads back as the same double (and the
// viscosity in µPa·s too), or with hex their bit patterns.
std::vector<std::vector<std::string>> cells(const std::vector<Row> &rows, bool hex, bool csv) {
  std::vector<std::vector<std::string>> out;
  if (csv) {
    out.push_back({"T_K", "M_g_per_mol", "H_kJ_per_mol", "mu_Pa_s"});
  } else {
    out.push_back({"T [K]", "M [g/mol]", "H [kJ/mol]", units("mu [Pa·s]")});
  }
  if (!hex) {
    out[0].push_back(csv ? "mu_uPa_s" : units("mu [µPa·s]"));
  }
  for (const Row &r : rows) {
    const auto shown = [hex](double v) { return hex ? bit_pattern(v) : shortest(v); };
    out.push_back({shortest(r.t), shown(r.molar_mass), shown(r.enthalpy), shown(r.viscosity)});
    if (!hex) {
      out.back().push_back(shortest(r.viscosity * 1e6));
    }
  }
  return out;
}

void print_csv(const std::vector<Row> &rows, bool hex) {
  for (const auto &line : cells(rows, hex, true)) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      std::printf("%s%s", c == 0 ? "" : ",", line[c].c_str());
    }
    std::printf("\n");
  }
}

void print_table(const std::string &path, const std::vector<double> &x,
                 const std::vector<Row> &rows, bool hex) {
  std::printf("module: %s\n", path.c_str());
  std::printf("composition: x(N2) = %s", shortest(x[0]).c_str());
  if (x.size() > 1) {
    std::printf(", x(O2) = %s", shortest(x[1]).c_str());
  }
  std::printf("\n\n");

  const std::vector<std::vector<std::string>> table = cells(rows, hex, false);
  std::vector<std::size_t> width(table[0].size(), 0);
  for (const auto &line : table) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      width[c] = std::max(width[c], columns(line[c]));
    }
  }
  for (const auto &line : table) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      std::printf("%s%*s%s", c == 0 ? "" : "  ", static_cast<int>(width[c] - columns(line[c])), "",
                  line[c].c_str());
    }
    std::printf("\n");
  }
}

#if defined(_WIN32)
UINT console_code_page = 0;

void restore_console_code_page() {
  std::fflush(stdout);
  std::fflush(stderr);
  SetConsoleOutputCP(console_code_page);
}

// Output is UTF-8 text (the units Pa·s and µPa·s, and paths as the user
// typed them). A file or pipe gets it as it is. A console shows it once its
// output code page is UTF-8: the probe switches it for its run and restores
// it at exit, and hands the console whole buffers of bytes, in binary mode,
// so that neither the C runtime's own conversion of console output nor a
// character split across two writes garbles it. Where the console cannot be
// switched, units are written in ASCII.
void prepare_console() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0 &&
      GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) == 0) {
    return;
  }
  console_code_page = GetConsoleOutputCP();
  if (console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) == 0) {
    ascii_units = true;
    return;
  }
  for (std::FILE *stream : {stdout, stderr}) {
    _setmode(_fileno(stream), _O_BINARY);
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
  }
  std::atexit(restore_console_code_page);
}
#endif

// What the command line asks for.
struct Options {
  std::string path;  // the module file; the default where not given
  bool path_given = false;
  std::vector<double> x = {0.79, 0.21};
  bool x_given = false;
  std::string x_meant;  // --x as it would read with a decimal comma, where it would
  std::vector<double> temperatures;
  bool csv = false;
  bool hex = false;
  bool verify = false;
  bool help = false;
  bool version = false;
  const Group *group = nullptr;
  double time_limit = DEFAULT_TIME_LIMIT;
  bool time_limit_given = false;
  uint64_t seed = 0;
  bool seed_given = false;
  double total_limit = 0.0;            // the default
  const char *input_option = nullptr;  // an option that --verify does not take
};

// --x TEXT: the mole fractions, with a warning where the text looks like
// decimal commas.
void read_fractions(Options &o, std::string_view text) {
  o.x = parse_list(text, "mole fraction");
  o.x_given = true;
  o.x_meant = decimal_comma_reading(text, o.x, true);
  const std::string comma_hint = o.x_meant.empty()
                                     ? ""
                                     : " (the decimal mark is '.' and ',' separates the fractions: "
                                       "did you mean --x " +
                                           o.x_meant + "?)";
  if (o.x.size() > 2) {
    fail("the module knows two components (N2, O2); got " + std::to_string(o.x.size()) +
         " mole fractions" + comma_hint);
  }
  if (!comma_hint.empty()) {
    warn("--x " + std::string(text) + " reads as x(N2) = " + shortest(o.x[0]) +
         (o.x.size() > 1 ? ", x(O2) = " + shortest(o.x[1]) : std::string()) + comma_hint);
  }
}

// -T TEXT (or --temperature): more temperatures, with a warning where the
// text looks like decimal commas.
void read_temperatures(Options &o, std::string_view arg, std::string_view text) {
  const std::vector<double> list = parse_list(text, "temperature");
  const std::string meant = decimal_comma_reading(text, list, false);
  if (!meant.empty()) {
    warn(std::string(arg) + " " + std::string(text) + " reads as " + kelvin_list(list) +
         " (the decimal mark is '.' and ',' separates temperatures: did you mean " +
         std::string(arg) + " " + meant + "?)");
  }
  o.temperatures.insert(o.temperatures.end(), list.begin(), list.end());
}

// Once the command line is read: the defaults of what it left out, and the
// options that go only with --verify refused without it.
void complete(Options &o) {
  if (o.temperatures.empty()) {
    o.temperatures.push_back(300.0);
  }
  if (!o.path_given) {
    o.path = default_module_path();
  }
  if (o.verify && o.input_option != nullptr) {
    fail(std::string("--verify runs its own cases; it takes no ") + o.input_option);
  }
  if (o.group != nullptr && !o.verify) {
    fail("--group goes with --verify");
  }
  if (o.time_limit_given && !o.verify) {
    fail("--time-limit goes with --verify");
  }
  if (o.seed_given && !o.verify) {
    fail("--seed goes with --verify");
  }
  if (o.total_limit > 0.0 && !o.verify) {
    fail("--total-limit goes with --verify");
  }
}

// Reads the command line; a value that cannot be read ends the program with
// status 2, and a list that looks like a slip gets its warning here.
Options parse_options(int argc, char **argv) {
  Options o;
  std::vector<double> swept;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // --name=value is the same as --name value.
    std::string_view inline_value;
    bool has_inline_value = false;
    if (arg.substr(0, 2) == "--") {
      const std::size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        inline_value = arg.substr(eq + 1);
        has_inline_value = true;
        arg = arg.substr(0, eq);
      }
    }
    const auto value = [&]() -> std::string_view {
      if (has_inline_value) {
        return inline_value;
      }
      if (i + 1 >= argc) {
        fail(std::string(arg) + " needs a value");
      }
      return argv[++i];
    };
    const auto flag = [&](bool &set) {
      if (has_inline_value) {
        fail(std::string(arg) + " takes no value");
      }
      set = true;
    };
    if (arg == "--help" || arg == "-h") {
      flag(o.help);
    } else if (arg == "--version") {
      flag(o.version);
    } else if (arg == "--verify") {
      flag(o.verify);
    } else if (arg == "--csv") {
      flag(o.csv);
    } else if (arg == "--hex") {
      o.input_option = argv[i];
      flag(o.hex);
    } else if (arg == "--module") {
      o.path = std::string(value());
      o.path_given = true;
      if (o.path.empty()) {
        fail("--module needs a file name (leave the option out for the default module)");
      }
    } else if (arg == "--group") {
      const std::string name(value());
      o.group = find_group(name.c_str());
      if (o.group == nullptr) {
        fail("unknown group '" + name + "' (see --help)");
      }
    } else if (arg == "--time-limit") {
      o.time_limit = parse_seconds(value(), "time limit", "--time-limit", 3600);
      o.time_limit_given = true;
    } else if (arg == "--seed") {
      o.seed = parse_seed(value());
      o.seed_given = true;
    } else if (arg == "--total-limit") {
      o.total_limit = parse_seconds(value(), "total limit", "--total-limit", 86400);
    } else if (arg == "--x") {
      o.input_option = argv[i];
      read_fractions(o, value());
    } else if (arg == "-T" || arg == "--temperature") {
      o.input_option = argv[i];
      read_temperatures(o, arg, value());
    } else if (arg == "--sweep") {
      o.input_option = argv[i];
      append_sweep(value(), swept);
    } else {
      fail("unknown option '" + std::string(argv[i]) + "' (see --help)");
    }
  }
  o.temperatures.insert(o.temperatures.end(), swept.begin(), swept.end());
  complete(o);
  return o;
}

void print_help() {
  std::fputs(units(USAGE).c_str(), stdout);
  std::printf("\nGroups of checks of --verify, in the order they run (--group takes the name):\n");
  for (const Group &g : GROUPS) {
    std::printf("  %-14s %s\n", g.id, g.title);
  }
}

int run(int argc, char **argv) {
  const Options o = parse_options(argc, argv);
  if (o.help) {
    print_help();
    return 0;
  }
  if (o.version) {
    return print_versions(o.path);
  }
  const std::string platform = this_platform();
  const std::string to_load = loader_path(o.path);
  const Target target{o.path.c_str(),
                      to_load.c_str(),
                      platform.c_str(),
                      o.time_limit,
                      o.seed_given ? o.seed : fresh_seed(),
                      o.total_limit};
  if (o.verify) {
    const LoadTrial trial = try_module(o.path, o.path_given, target, false);
    return velmorax_probe::verify(target, trial, o.group, o.csv, stdout);
  }
  LoadedModule module;
  const Procedures procedures = open_module(o.path, o.path_given, target, module);

  // Fractions read from a decimal comma have had their warning.
  if (o.x_given && o.x_meant.empty()) {
    check_fractions(o.x);
  }
  check_temperatures(o.temperatures);
  std::vector<Row> rows;
  rows.reserve(o.temperatures.size());
  for (const double t : o.temperatures) {
    rows.push_back(evaluate(procedures, t, o.x));
  }
  if (o.csv) {
    print_csv(rows, o.hex);
  } else {
    print_table(o.path, o.x, rows, o.hex);
  }
  return 0;
}

}  // namespace

#if defined(_WIN32)
// The command line as UTF-16 from the system, turned into UTF-8: a path in
// any script reaches the probe as typed, whatever the ANSI code page.
int main() {
  int argc = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  // Started again by a verification, for one of its runs.
  if (wide != nullptr && argc == 2) {
    const int status = isolated_run(utf8(wide[1]).c_str());
    if (status >= 0) {
      return status;
    }
  }
  if (wide == nullptr) {
    std::fprintf(stderr, "velmorax-probe: error: cannot read the command line\n");
    return EXIT_USAGE;
  }
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.push_back(utf8(wide[i]));
  }
  LocalFree(wide);
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  prepare_console();
  return run(argc, argv.data());
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
