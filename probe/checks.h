// The groups' checks, one function per group of verify_groups.def, each
// run in a group's own process with its context (group_context.h), in
// files by family:
//   checks_module.cpp   exports
//   checks_results.cpp  cases, counts, formula
//   checks_memory.cpp   stray-reads, result-fence, 64-bit
//   checks_host.cpp     state2, reserved, errno, fp-settings,
//                       fp-exceptions, x87
//   checks_threads.cpp  threads
// C headers only.
#ifndef VELMORAX_PROBE_CHECKS_H
#define VELMORAX_PROBE_CHECKS_H

#include "group_context.h"
#include "groups.h"

namespace velmorax_probe {

#define GROUP(id, title, function, kind, compares, needs, what) void function(GroupContext &g);
#include "verify_groups.def"
#undef GROUP

// The groups' checks, in the order of verify_groups.def.
using GroupCheck = void (*)(GroupContext &);
constexpr GroupCheck GROUP_CHECKS[] = {
#define GROUP(id, title, function, kind, compares, needs, what) &function,
#include "verify_groups.def"
#undef GROUP
};
static_assert(sizeof GROUP_CHECKS / sizeof GROUP_CHECKS[0] == GROUP_COUNT,
              "one check per group of verify_groups.def");

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_CHECKS_H
