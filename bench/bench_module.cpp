// Cost of one call of each exported procedure, loaded by path as a host
// loads it, next to floors measured in the same run: the same arithmetic
// written inline, and for the viscosity the bare pow calls it makes. Prints
// the ns per call of each and the module/floor ratio, as the Markdown table
// of docs/performance.md.
//
// usage: velmorax_bench [MODULE] [benchmark options]
// Run it pinned to one core (taskset -c 1 ...) for steady figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formula.h"
#include "load_module.h"

namespace {

namespace formula = velmorax_probe::formula;

velmorax_probe::Procedures procedures;

// Temperatures the calls cycle through, so that no result can be hoisted out
// of the loop and pow sees varied arguments.
constexpr int TEMPERATURES = 64;
double temperature(int i) { return 200.0 + 12.5 * i; }

// A host's work array: T at position 1, second state value 2, fractions 3 and 4.
struct HostArrays {
  double work[TEMPERATURES][4];
  double result[1] = {0.0};
  HostArrays() {
    for (int i = 0; i < TEMPERATURES; ++i) {
      work[i][0] = temperature(i);
      work[i][1] = 0.0;
      work[i][2] = 0.79;
      work[i][3] = 0.21;
    }
  }
};

const std::int64_t POSITIONS[3] = {1, 2, 3};
const std::int64_t RESULT_POS = 1;

void module_call(benchmark::State &state, velmorax_procedure proc, bool molar_mass) {
  HostArrays a;
  const std::int64_t n = state.range(0);
  const std::int64_t *pos = molar_mass ? &POSITIONS[2] : POSITIONS;
  int i = 0;
  for (auto _ : state) {
    proc(a.work[i], &n, a.result, nullptr, pos, &RESULT_POS, nullptr);
    benchmark::DoNotOptimize(a.result[0]);
    i = (i + 1) & (TEMPERATURES - 1);
  }
}

template <typename Formula> void inline_formula(benchmark::State &state, Formula formula) {
  HostArrays a;
  std::int64_t n = state.range(0);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(n);
    const double *w = a.work[i];
    benchmark::DoNotOptimize(w);
    a.result[0] = formula(n, w[0], w[2], w[3]);
    benchmark::DoNotOptimize(a.result[0]);
    i = (i + 1) & (TEMPERATURES - 1);
  }
}

void BM_module_molar_mass(benchmark::State &s) { module_call(s, procedures.molar_mass, true); }
void BM_module_enthalpy(benchmark::State &s) { module_call(s, procedures.enthalpy, false); }
void BM_module_viscosity(benchmark::State &s) { module_call(s, procedures.viscosity, false); }

void BM_inline_molar_mass(benchmark::State &s) {
  inline_formula(s, [](std::int64_t n, double, double x1, double x2) {
    return formula::molar_mass(n, x1, x2);
  });
}
void BM_inline_enthalpy(benchmark::State &s) { inline_formula(s, formula::enthalpy); }
void BM_inline_viscosity(benchmark::State &s) {
  inline_formula(s, [](std::int64_t n, double t, double x1, double x2) {
    return formula::viscosity([](double b, double e) { return std::pow(b, e); }, n, t, x1, x2);
  });
}

// Only the power-function calls of one viscosity call, one per component,
// with the exponents the module computes (precomputed here).
void BM_pow_only(benchmark::State &state) {
  double exponents[TEMPERATURES][2];
  for (int i = 0; i < TEMPERATURES; ++i) {
    const double u = 1.0 / temperature(i);
    exponents[i][0] = (u - 1.0 / static_cast<double>(46.14f)) * static_cast<double>(90.3f);
    exponents[i][1] = (u - 1.0 / 51.5) * static_cast<double>(85.68f);
  }
  std::int64_t n = state.range(0);
  double result = 0.0;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(n);
    const double *e = exponents[i];
    benchmark::DoNotOptimize(e);
    result = std::pow(10.0, e[0]);
    if (n == 2) {
      result += std::pow(10.0, e[1]);
    }
    benchmark::DoNotOptimize(result);
    i = (i + 1) & (TEMPERATURES - 1);
  }
}

BENCHMARK(BM_module_molar_mass)->Arg(1)->Arg(2);
BENCHMARK(BM_inline_molar_mass)->Arg(1)->Arg(2);
BENCHMARK(BM_module_enthalpy)->Arg(1)->Arg(2);
BENCHMARK(BM_inline_enthalpy)->Arg(1)->Arg(2);
BENCHMARK(BM_module_viscosity)->Arg(1)->Arg(2);
BENCHMARK(BM_inline_viscosity)->Arg(1)->Arg(2);
BENCHMARK(BM_pow_only)->Arg(1)->Arg(2);

// Keeps each run's time per iteration for the comparison table.
class Collector : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        ns[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The comparison as the Markdown table of docs/performance.md (which
// docs/performance_figures.py writes from this output): one row per routine,
// component count and floor.
void print_comparison(const std::map<std::string, double> &ns) {
  struct Row {
    const char *routine, *module, *floor, *floor_name;
  };
  const Row rows[] = {
      {"molar mass", "BM_module_molar_mass", "BM_inline_molar_mass", "inline arithmetic"},
      {"enthalpy", "BM_module_enthalpy", "BM_inline_enthalpy", "inline arithmetic"},
      {"viscosity", "BM_module_viscosity", "BM_inline_viscosity", "inline arithmetic"},
      {"viscosity", "BM_module_viscosity", "BM_pow_only", "`pow` calls only"},
  };
#if defined(__clang__)
  const char *compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
  const char *compiler = "GCC " __VERSION__;
#else
  const char *compiler = "an unknown compiler";
#endif
#if defined(__OPTIMIZE__)
  const char *optimised = "optimised";
#else
  const char *optimised = "not optimised";
#endif
  std::printf("\nbuilt with %s, %s\n\n", compiler, optimised);
  std::printf(
      "| routine    | n | module ns | floor              | floor ns | module/floor | "
      "difference ns |\n");
  std::printf(
      "|------------|---|----------:|--------------------|---------:|-------------:|"
      "--------------:|\n");
  for (const Row &row : rows) {
    for (const char *n : {"1", "2"}) {
      const auto m = ns.find(std::string(row.module) + "/" + n);
      const auto f = ns.find(std::string(row.floor) + "/" + n);
      if (m == ns.end() || f == ns.end()) {
        continue;
      }
      // The ratio and the difference of the times as printed, so that the
      // table's columns agree with each other to the last digit.
      const double module_ns = std::round(m->second * 100.0) / 100.0;
      const double floor_ns = std::round(f->second * 100.0) / 100.0;
      std::printf("| %-10s | %s | %9.2f | %-18s | %8.2f | %12.2f | %13.2f |\n", row.routine, n,
                  module_ns, row.floor_name, floor_ns, module_ns / floor_ns, module_ns - floor_ns);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string path = VELMORAX_MODULE_PATH;
  if (argc > 1 && argv[1][0] != '-') {
    path = argv[1];
    --argc;
    ++argv;
  }
  const velmorax_probe::LoadedModule module(path.c_str());
  procedures = module.procedures();
  if (!module.ok() || procedures.missing() != nullptr) {
    std::fprintf(stderr, "velmorax_bench: cannot use %s: %s\n", path.c_str(),
                 module.ok() ? "procedure missing" : module.error());
    return 2;
  }
  std::printf("module: %s\n", path.c_str());
  // Without options of its own the run repeats each benchmark, interleaved,
  // and reports medians: stable figures on a machine shared with other work.
  char program[] = "velmorax_bench";
  char repetitions[] = "--benchmark_repetitions=15";
  char min_time[] = "--benchmark_min_time=0.2";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char *defaults[] = {program, repetitions, min_time, interleave, aggregates, nullptr};
  if (argc == 1) {
    argc = 5;
    argv = defaults;
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  print_comparison(collector.ns);
  benchmark::Shutdown();
  return 0;
}
