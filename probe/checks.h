// The groups' checks, one function per group of verify_groups.def, each
// run in a group's own process with its context (group_context.h), in
// files by family: checks_module.cpp (the module's exports),
// checks_results.cpp (the results against the case table and the
// formula), checks_memory.cpp (what a call reads and writes of the host's
// memory), checks_host.cpp (what a call leaves of the host's state, and
// what the host's state changes of a call), checks_threads.cpp. C headers
// only.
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
