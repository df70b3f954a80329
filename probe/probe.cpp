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
#include <vector>

#include "call.h"
#include "load_module.h"
#include "module_file.h"
#include "module_version.h"
#include "velmorax.h"
#include "verify.h"

#if defined(_WIN32)
#include <windows.h>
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
  --verify                check the module instead: run the project's case
                          table, the documented formula and the host-side
                          conventions against it and print one line per
                          group of checks and a verdict (with --csv, one row
                          per check)
  --group NAME            with --verify, run one group of checks only (the
                          groups are listed at the end)
  --version               print the probe's version and the module file's,
                          and exit
  --help                  print this help and exit

Output columns: T in K, mean molar mass M in g/mol, enthalpy H in kJ/mol,
viscosity mu in Pa·s and in µPa·s. Numbers are printed in the shortest form
that reads back as the same double, so every digit shown is the module's.

Warnings (standard error; the results are still printed, exit status 0):
mole fractions that do not sum to 1, a single fraction, a negative fraction
or one above 1 (percentages?), temperatures at or below 0 K, and
temperatures outside 250 to 1100 K, where the model's heat capacity is
documented to hold (docs/model.md). The module computes whatever it is
given; the warnings are the probe's.

Exit status: 0 on success, 2 for bad input (an unreadable or out-of-range
number, more than two mole fractions, a sweep that runs backwards, a file
that is not a module for this platform, a module that cannot be loaded or
lacks a procedure). With --verify: 0 if every result is exact, or the ones
that go through the C library's pow are within 4 ulp of the correctly rounded
value and exactly the documented formula's with that pow; 1 if a check fails
(each failure names the case, the expected and the actual value); 2 as above.
)";

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "velmorax-probe: error: %s\n", message.c_str());
  std::exit(EXIT_USAGE);
}

void warn(const std::string &message) {
  std::fprintf(stderr, "velmorax-probe: warning: %s\n", message.c_str());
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

// Folder of this executable.
std::string program_folder() {
  std::string exe;
#if defined(_WIN32)
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  exe.assign(buffer, n);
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

// The module beside this executable, which is where the build puts it, or
// failing that the one in the install prefix's lib/.
std::string default_module_path() {
  const std::string dir = program_folder();
  const std::string beside = dir + "/" + VELMORAX_MODULE_FILE_NAME;
  // An installed probe sits in <prefix>/bin and the shared library in <prefix>/lib.
  const std::string installed = dir + "/../lib/" + VELMORAX_MODULE_FILE_NAME;
  if (std::FILE *f = std::fopen(beside.c_str(), "rb")) {
    std::fclose(f);
    return beside;
  }
  if (std::FILE *f = std::fopen(installed.c_str(), "rb")) {
    std::fclose(f);
    return installed;
  }
  return beside;
}

// The path to hand to the loader for the file the user named. A name without
// a folder would make the loader search its library path (or on Windows its
// DLL search order) instead of taking the file in the current folder.
std::string loader_path(const std::string &path) {
#if defined(_WIN32)
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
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

// Opens the module file at path and resolves the three procedures; any
// failure ends the program with status 2 and one line saying why.
Procedures open_module(const std::string &path, LoadedModule &module) {
  const FileCheck file = check_module_file(path);
  if (!file.opened) {
    fail("cannot open module file " + path + ": " + file.what);
  }
  if (!file.loadable) {
    fail(path + " is " + file.what + ", not a module for " + this_platform());
  }
  module.open(loader_path(path).c_str());
  if (!module.ok()) {
    fail(module.error());
  }
  const Procedures p = module.procedures();
  if (const char *missing = p.missing()) {
    fail("module " + path + " lacks the procedure " + missing);
  }
  return p;
}

// The probe's version, and the version the module file at path carries.
void print_versions(const std::string &path) {
  std::printf("velmorax-probe %s\n", VELMORAX_VERSION);
  const FileCheck file = check_module_file(path);
  if (!file.opened) {
    std::printf("module: %s: cannot open it: %s\n", path.c_str(), file.what.c_str());
    return;
  }
  if (!file.loadable) {
    std::printf("module: %s: %s, not a module for %s\n", path.c_str(), file.what.c_str(),
                this_platform().c_str());
    return;
  }
  VersionText version;
  module_version(path.c_str(), version);
  std::printf("module: %s, version %s\n", path.c_str(),
              version[0] != '\0' ? version : "not recorded in the file");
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
void check_temperatures(const std::vector<double> &temperatures, bool listed_with_commas) {
  std::vector<double> not_physical, outside;
  for (const double t : temperatures) {
    if (!(t > 0.0) || std::isinf(t)) {
      not_physical.push_back(t);
    } else if (t < DOCUMENTED_LOW_K || t > DOCUMENTED_HIGH_K) {
      outside.push_back(t);
    }
  }
  const auto list = [&](const std::vector<double> &ts) {
    const auto kelvin = [](double t) { return shortest(t) + (std::isfinite(t) ? " K" : ""); };
    if (ts.size() <= 4) {
      std::string s;
      for (const double t : ts) {
        s += (s.empty() ? "" : ", ") + kelvin(t);
      }
      return s;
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
        "(docs/model.md): " +
        list(outside) +
        (listed_with_commas ? " (-T takes a comma-separated list; the decimal point is '.')" : ""));
  }
}

// A host's work array: unused elements hold NaN, so a read of any element
// the module was not pointed at would show in the results.
//   position  2: second state value (unused by the module)
//   position  4: temperature, K
//   position  7: first mole fraction (nitrogen), 8: second (oxygen)
// Results go to position 3 of a result array of five.
struct Row {
  double t, molar_mass, enthalpy, viscosity;
};

Row evaluate(const Procedures &p, double t, const std::vector<double> &x) {
  double work[10];
  double result[5];
  for (double &w : work) {
    w = NAN;
  }
  for (double &r : result) {
    r = NAN;
  }
  work[4 - 1] = t;
  for (std::size_t k = 0; k < x.size(); ++k) {
    work[7 - 1 + k] = x[k];
  }
  const std::int64_t ncomp = static_cast<std::int64_t>(x.size());
  const std::int64_t first_fraction = 7;
  const std::int64_t positions[3] = {4, 2, 7};
  const std::int64_t result_pos = 3;

  Row row{t, 0.0, 0.0, 0.0};
  p.molar_mass(work, &ncomp, result, nullptr, &first_fraction, &result_pos, nullptr);
  row.molar_mass = result[result_pos - 1];
  p.enthalpy(work, &ncomp, result, nullptr, positions, &result_pos, nullptr);
  row.enthalpy = result[result_pos - 1];
  p.viscosity(work, &ncomp, result, nullptr, positions, &result_pos, nullptr);
  row.viscosity = result[result_pos - 1];
  return row;
}

void print_csv(const std::vector<Row> &rows) {
  std::printf("T_K,M_g_per_mol,H_kJ_per_mol,mu_Pa_s,mu_uPa_s\n");
  for (const Row &r : rows) {
    std::printf("%s,%s,%s,%s,%s\n", shortest(r.t).c_str(), shortest(r.molar_mass).c_str(),
                shortest(r.enthalpy).c_str(), shortest(r.viscosity).c_str(),
                shortest(r.viscosity * 1e6).c_str());
  }
}

void print_table(const std::string &path, const std::vector<double> &x,
                 const std::vector<Row> &rows) {
  std::printf("module: %s\n", path.c_str());
  std::printf("composition: x(N2) = %s", shortest(x[0]).c_str());
  if (x.size() > 1) {
    std::printf(", x(O2) = %s", shortest(x[1]).c_str());
  }
  std::printf("\n\n");

  std::vector<std::vector<std::string>> cells = {
      {"T [K]", "M [g/mol]", "H [kJ/mol]", "mu [Pa·s]", "mu [µPa·s]"}};
  for (const Row &r : rows) {
    cells.push_back({shortest(r.t), shortest(r.molar_mass), shortest(r.enthalpy),
                     shortest(r.viscosity), shortest(r.viscosity * 1e6)});
  }
  std::vector<std::size_t> width(cells[0].size(), 0);
  for (const auto &line : cells) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      width[c] = std::max(width[c], columns(line[c]));
    }
  }
  for (const auto &line : cells) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      std::printf("%s%*s%s", c == 0 ? "" : "  ", static_cast<int>(width[c] - columns(line[c])), "",
                  line[c].c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string path;
  bool path_given = false;
  std::vector<double> x = {0.79, 0.21};
  bool x_given = false;
  std::vector<double> temperatures;
  std::vector<double> swept;
  bool commas_in_t = false;
  bool csv = false;
  bool verify = false;
  bool show_version = false;
  const char *group = nullptr;
  const char *input_option = nullptr;  // an option that --verify does not take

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
    const auto no_value = [&] {
      if (has_inline_value) {
        fail(std::string(arg) + " takes no value");
      }
    };
    if (arg == "--help" || arg == "-h") {
      no_value();
      std::fputs(USAGE, stdout);
      std::printf("\nGroups of checks of --verify, in the order they run:");
      for (int g = 0; group_name(g) != nullptr; ++g) {
        std::printf("%s %s", g == 0 ? "" : ",", group_name(g));
      }
      std::printf("\n");
      return 0;
    } else if (arg == "--version") {
      no_value();
      show_version = true;
    } else if (arg == "--module") {
      path = std::string(value());
      path_given = true;
      if (path.empty()) {
        fail("--module needs a file name (leave the option out for the default module)");
      }
    } else if (arg == "--verify") {
      no_value();
      verify = true;
    } else if (arg == "--group") {
      const std::string_view name = value();
      for (int g = 0; group_name(g) != nullptr && group == nullptr; ++g) {
        group = name == group_name(g) ? group_name(g) : nullptr;
      }
      if (group == nullptr) {
        fail("unknown group '" + std::string(name) + "' (see --help)");
      }
    } else if (arg == "--x") {
      input_option = argv[i];
      x = parse_list(value(), "mole fraction");
      x_given = true;
      if (x.size() > 2) {
        fail("the module knows two components (N2, O2); got " + std::to_string(x.size()) +
             " mole fractions");
      }
    } else if (arg == "-T" || arg == "--temperature") {
      input_option = argv[i];
      const std::string_view text = value();
      commas_in_t = commas_in_t || text.find(',') != std::string_view::npos;
      const std::vector<double> list = parse_list(text, "temperature");
      temperatures.insert(temperatures.end(), list.begin(), list.end());
    } else if (arg == "--sweep") {
      input_option = argv[i];
      append_sweep(value(), swept);
    } else if (arg == "--csv") {
      no_value();
      csv = true;
    } else {
      fail("unknown option '" + std::string(argv[i]) + "' (see --help)");
    }
  }
  temperatures.insert(temperatures.end(), swept.begin(), swept.end());
  if (temperatures.empty()) {
    temperatures.push_back(300.0);
  }
  if (!path_given) {
    path = default_module_path();
  }

  if (show_version) {
    print_versions(path);
    return 0;
  }
  if (verify && input_option != nullptr) {
    fail(std::string("--verify runs its own cases; it takes no ") + input_option);
  }
  if (group != nullptr && !verify) {
    fail("--group goes with --verify");
  }

  LoadedModule module;
  const Procedures procedures = open_module(path, module);

  if (verify) {
    const std::string platform = this_platform();
    const Target target{path.c_str(), platform.c_str(), module.handle(), procedures};
    const int status = velmorax_probe::verify(target, group, csv, stdout);
    std::fflush(stdout);
    return status;
  }

  if (x_given) {
    check_fractions(x);
  }
  check_temperatures(temperatures, commas_in_t);

  std::vector<Row> rows;
  rows.reserve(temperatures.size());
  for (const double t : temperatures) {
    rows.push_back(evaluate(procedures, t, x));
  }
  if (csv) {
    print_csv(rows);
  } else {
    print_table(path, x, rows);
  }
  return 0;
}
