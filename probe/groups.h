// The groups of checks of a verification, from verify_groups.def: what the
// probe's help, --group, the runner and the report know of each. C headers
// only.
#ifndef VELMORAX_PROBE_GROUPS_H
#define VELMORAX_PROBE_GROUPS_H

#include <string.h>

#include "fp_control.h"

namespace velmorax_probe {

// Whether a group compares with the results of the case table with
// nothing varied (the def file's compares column).
enum class Compares { alone, baselines };

// What a group needs of the CPU (the needs column): a unit it names, which
// this program's CPU has or not.
struct Needs {
  const char *unit;  // nullptr: nothing
  bool here;         // this CPU has it
};
constexpr Needs NEEDS_everywhere = {nullptr, true};
constexpr Needs NEEDS_x87 = {"x87", HAS_X87};

// A group of checks.
struct Group {
  const char *id;     // as --group takes it
  const char *title;  // as the report prints it
  const char *kind;   // what its failure says is wrong: "its results"
  const char *what;   // what it checks, in one sentence
  Compares compares;
  Needs needs;
};

inline constexpr Group GROUPS[] = {
#define GROUP(id, title, function, kind, compares, needs, what) \
  {id, title, kind, what, Compares::compares, NEEDS_##needs},
#include "verify_groups.def"
#undef GROUP
};
constexpr int GROUP_COUNT = static_cast<int>(sizeof GROUPS / sizeof GROUPS[0]);

// The group whose id is id, or nullptr.
inline const Group *find_group(const char *id) {
  for (const Group &g : GROUPS) {
    if (strcmp(g.id, id) == 0) {
      return &g;
    }
  }
  return nullptr;
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_GROUPS_H
