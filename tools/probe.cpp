// velmorax-probe: a reference host for the property module.
//
// Loads a module file by path, resolves the three procedures by name, lays
// out a host work array with the inputs at positions other than 1 and prints
// the three results for one composition at one or more temperatures.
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

#include "load_module.h"
#include "velmorax.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Exit status for every failure that goes through fail, bad input and an unloadable module alike,
// as the usage text states.
constexpr int EXIT_USAGE = 2;

const char USAGE[] = R"(Usage: velmorax-probe [options]

Loads the velmorax property module as a host does (by path, resolving the
procedures by name) and prints, for one nitrogen/oxygen composition, the mean
molar mass, the molar enthalpy relative to 273.15 K and the viscosity at each
temperature.

Options:
  --module PATH           module file to load (default: the module beside
                          this program, else ../lib/ from it when installed)
  --x X1[,X2]             mole fractions of nitrogen and oxygen, in that order;
                          one value means nitrogen only (default: 0.79,0.21)
  -T, --temperature LIST  temperatures in kelvin, comma-separated (default: 300)
  --sweep START:STOP:STEP temperatures START, START+STEP, ... up to STOP, in
                          kelvin; STEP > 0. Given with -T, the sweep follows.
  --csv                   comma-separated output, values in full precision
  --version               print the version and exit
  --help                  print this help and exit

Output columns: T in K, mean molar mass M in g/mol, enthalpy H in kJ/mol,
viscosity mu in Pa·s and in µPa·s. Numbers are printed in the shortest form
that reads back as the same double, so every digit shown is the module's.

Exit status: 0 on success, 2 for bad input (an unparsable number, more than
two mole fractions, a module that cannot be loaded or lacks a procedure).
)";

// Reports to stderr and ends the process, so callers need no error path after calling it and the
// parsers return only values that were read in full.
[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "velmorax-probe: error: %s\n", message.c_str());
  std::exit(EXIT_USAGE);
}

// Accepts the text only when from_chars consumes all of it: "300" gives 300.0, while "300K", "
// 300", an empty field or a value out of double range ends the program. Parameter what names the
// field in the message.
double parse_number(std::string_view text, const char *what) {
  double value = 0.0;
  const char *end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    fail("cannot read " + std::string(what) + " '" + std::string(text) + "' as a number");
  }
  return value;
}

// Splits at each comma and parses each piece, so "0.79,0.21" gives {0.79, 0.21}. An empty piece,
// as in "300,,400" or after a trailing comma, reaches parse_number empty and fails. Text without a
// comma is one value, so the result is never empty.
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
  // If there is no first colon, second is set to npos as well, so the single test below covers
  // both missing colons. Text after a third colon ends up in the step and fails to parse.
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) {
    fail("--sweep takes START:STOP:STEP, got '" + std::string(text) + "'");
  }
  const double start = parse_number(text.substr(0, first), "sweep start");
  const double stop = parse_number(text.substr(first + 1, second - first - 1), "sweep stop");
  const double step = parse_number(text.substr(second + 1), "sweep step");
  // The negated comparison also rejects a NaN step, because NaN fails every comparison. A START
  // above STOP passes here and adds no temperatures, since the first t already exceeds stop.
  if (!std::isfinite(start) || !std::isfinite(stop) || !(step > 0.0) || !std::isfinite(step)) {
    fail("--sweep needs finite START and STOP and a finite STEP above zero");
  }
  constexpr double MAX_ROWS = 1e6;
  // Bounds the row count before the loop runs: 200:1000:0.0001 gives 8e6 and is refused. A
  // negative quotient, with STOP below START, passes.
  if ((stop - start) / step >= MAX_ROWS) {
    fail("--sweep would print more than a million rows");
  }
  // Each temperature is START + i * STEP, so no error accumulates along the sweep.
  for (std::int64_t i = 0;; ++i) {
    // For example, 300:310:5 gives 300, 305 and 310. STOP is included only when start + i * step
    // reaches it exactly or stays below it.
    const double t = start + static_cast<double>(i) * step;
    if (t > stop) {
      break;
    }
    temperatures.push_back(t);
  }
}

// The module beside this executable, which is where the build puts it, or
// failing that the one in the install prefix's lib/.
std::string default_module_path() {
  // exe stays empty if the program's own path cannot be read, and dir then falls back to ".".
  std::string exe;
#if defined(_WIN32)
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  exe.assign(buffer, n);
  const std::size_t slash = exe.find_last_of("\\/");
#else
  char buffer[4096];
  // readlink adds no terminating NUL, so exactly n bytes are taken as the path.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0) {
    exe.assign(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t slash = exe.find_last_of('/');
#endif
  // For example, /opt/x/bin/velmorax-probe gives dir /opt/x/bin, so the candidates are
  // /opt/x/bin/<module> and then /opt/x/bin/../lib/<module>.
  const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  const std::string beside = dir + "/" + VELMORAX_MODULE_FILE_NAME;
  // An installed probe sits in <prefix>/bin and the shared library in <prefix>/lib.
  const std::string installed = dir + "/../lib/" + VELMORAX_MODULE_FILE_NAME;
  // Opening the file for reading is the existence test. The file is closed at once and only its
  // path is returned.
  if (std::FILE *f = std::fopen(beside.c_str(), "rb")) {
    std::fclose(f);
    return beside;
  }
  if (std::FILE *f = std::fopen(installed.c_str(), "rb")) {
    std::fclose(f);
    return installed;
  }
  // If neither file exists, the beside path is returned anyway, so the load fails later with a
  // message that names it.
  return beside;
}

std::string shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Display width of a UTF-8 string: one column per code point.
std::size_t columns(const std::string &s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "µPa·s" takes
  // 7 bytes but counts 5.
  std::size_t n = 0;
  for (const unsigned char c : s) {
    n += (c & 0xC0u) != 0x80u;
  }
  return n;
}

// The three entry points found by name. resolve ends the program if any is null, so evaluate can
// call all three.
struct Procedures {
  velmorax_procedure molar_mass;
  velmorax_procedure enthalpy;
  velmorax_procedure viscosity;
};

Procedures resolve(const velmorax_host::LoadedModule &module, const std::string &path) {
  Procedures p{module.find(VELMORAX_NAME_AVMOLW), module.find(VELMORAX_NAME_GENTHM),
               module.find(VELMORAX_NAME_GVISC)};
  // Names only the first missing procedure, checked in the order molar mass, enthalpy, viscosity.
  const char *missing = p.molar_mass == nullptr  ? VELMORAX_NAME_AVMOLW
                        : p.enthalpy == nullptr  ? VELMORAX_NAME_GENTHM
                        : p.viscosity == nullptr ? VELMORAX_NAME_GVISC
                                                 : nullptr;
  if (missing != nullptr) {
    fail("module " + path + " lacks the procedure " + missing);
  }
  return p;
}

// A host's work array: unused elements hold NaN, so a read of any element
// the module was not pointed at would show in the results.
//   position  2: second state value (unused by the module)
//   position  4: temperature, K
//   position  7: first mole fraction (nitrogen), 8: second (oxygen)
// Results go to position 3 of a result array of five.
struct Row {
  // One output line: the input temperature and the three values read back from the result slot.
  double t, molar_mass, enthalpy, viscosity;
};

// Fills work and result with NaN, places t at position 4 and the fractions from position 7, then
// calls each procedure with 1-based positions. Every call writes the same result slot, so each
// value is read out before the next call.
Row evaluate(const Procedures &p, double t, const std::vector<double> &x) {
  double work[10];
  double result[5];
  for (double &w : work) {
    w = NAN;
  }
  for (double &r : result) {
    r = NAN;
  }
  // Positions are 1-based, as the module receives them, so array index 3 is position 4.
  work[4 - 1] = t;
  for (std::size_t k = 0; k < x.size(); ++k) {
    // With a single mole fraction, position 8 keeps its NaN and ncomp is 1.
    work[7 - 1 + k] = x[k];
  }
  const std::int64_t ncomp = static_cast<std::int64_t>(x.size());
  const std::int64_t first_fraction = 7;
  // The positions of the temperature, the second state value and the first fraction, in the layout
  // described above. The molar-mass call gets only the first-fraction position.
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
  // x[0] always exists, because parse_list returns at least one value and the default holds two.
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
  // Widths are measured in code points, so the µ and · in the header count one column each.
  std::vector<std::size_t> width(cells[0].size(), 0);
  for (const auto &line : cells) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      width[c] = std::max(width[c], columns(line[c]));
    }
  }
  for (const auto &line : cells) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      // Right-aligns each cell by printing width minus the cell's columns as spaces of %*s
      // padding, with two spaces between columns. printf's own width counts bytes and would
      // misalign the UTF-8 header.
      std::printf("%s%*s%s", c == 0 ? "" : "  ", static_cast<int>(width[c] - columns(line[c])), "",
                  line[c].c_str());
    }
    std::printf("\n");
  }
}

}  // namespace

// Reads every option first and only then loads the module, so a bad option fails before any file
// is opened. Temperatures from -T come first and the sweeps follow, each group in command-line
// order.
int main(int argc, char **argv) {
  std::string path;
  std::vector<double> x = {0.79, 0.21};
  std::vector<double> temperatures;
  std::vector<double> swept;
  bool csv = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as this option's value and advances i past it, so the loop does not
    // treat it as an option. A missing value ends the program.
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) {
        fail(std::string(arg) + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("velmorax-probe %s\n", VELMORAX_VERSION);
      return 0;
    } else if (arg == "--module") {
      path = std::string(value());
    } else if (arg == "--x") {
      // Each --x replaces the whole composition, so the last one given wins.
      x = parse_list(value(), "mole fraction");
      if (x.size() > 2) {
        fail("the module knows two components (N2, O2); got " + std::to_string(x.size()) +
             " mole fractions");
      }
    } else if (arg == "-T" || arg == "--temperature") {
      const std::vector<double> list = parse_list(value(), "temperature");
      temperatures.insert(temperatures.end(), list.begin(), list.end());
    } else if (arg == "--sweep") {
      // Sweeps are collected apart from the -T lists and appended after them. For example,
      // "--sweep 300:310:10 -T 250" gives 250, 300, 310.
      append_sweep(value(), swept);
    } else if (arg == "--csv") {
      csv = true;
    } else {
      fail("unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
  temperatures.insert(temperatures.end(), swept.begin(), swept.end());
  if (temperatures.empty()) {
    temperatures.push_back(300.0);
  }
  if (path.empty()) {
    path = default_module_path();
  }

  // The module stays open until the process exits, which keeps the resolved procedure pointers
  // usable to the end of main.
  const velmorax_host::LoadedModule module(path);
  if (!module.ok()) {
    fail(module.error());
  }
  const Procedures procedures = resolve(module, path);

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
