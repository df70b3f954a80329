// The group of the module's exports (checks.h). C headers only.
#include <string.h>

#include "checks.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmorax_probe {

namespace {

// The three names in the order of found in exports(), so index k pairs a name with its procedure,
// and k + 1 is the ordinal expected for it on Windows.
constexpr const char *EXPORTED[] = {VELMORAX_NAME_AVMOLW, VELMORAX_NAME_GENTHM,
                                    VELMORAX_NAME_GVISC};

}  // namespace

void exports(GroupContext &g) {
  // A null entry means the lookup by that name gave nothing; the order must match EXPORTED.
  const velmorax_procedure found[] = {g.procedures.molar_mass, g.procedures.enthalpy,
                                      g.procedures.viscosity};
  for (int i = 0; i < 3; ++i) {
    g.report.check(found[i] != nullptr, "%s is not exported", EXPORTED[i]);
  }
  const Exports &x = g.module.exports;
  g.report.check(x.read, "the export table cannot be read: %s", x.problem);
  if (x.read) {
    g.report.check(x.count == 3, "%d names are exported, not 3", x.count);
    // The names array holds at most MAX_EXPORTS entries, so a larger count is reported above but
    // only that many names are checked.
    for (int i = 0; i < x.count && i < MAX_EXPORTS; ++i) {
      const Exports::Name &name = x.names[i];
      int expected = 0;  // the name's ordinal, 1 to 3, or 0 for a name not ours
      for (int k = 0; k < 3; ++k) {
        // No break: a later match overwrites, and since the three names differ at most one
        // matches; a name equal to EXPORTED[1] gives 2.
        expected = strcmp(name.text, EXPORTED[k]) == 0 ? k + 1 : expected;
      }
      g.report.check(expected != 0, "%s is exported too", name.text);
#if defined(_WIN32)
      // Names not ours were already reported just above, so expected 0 skips the ordinal check
      // instead of failing twice.
      g.report.check(expected == 0 || name.ordinal == static_cast<unsigned long>(expected),
                     "%s has ordinal %lu, not %d", name.text, name.ordinal, expected);
#else
      g.report.check(expected == 0 || name.function, "%s is exported, but not as a function",
                     name.text);
#endif
    }
#if defined(_WIN32)
    // The export directory as the loader reads it: the module's name, and
    // no ordinal without a name.
    g.report.check(strcmp(x.module_name, "velmorax.dll") == 0,
                   "the export directory names the module %s, not velmorax.dll", x.module_name);
    for (int i = 0; i < x.unnamed_count && i < MAX_EXPORTS; ++i) {
      g.report.check(false, "ordinal %lu is exported too, without a name", x.unnamed[i]);
    }
    const HMODULE dll = static_cast<HMODULE>(g.handle);
    for (int i = 0; i < 3; ++i) {
      // MAKEINTRESOURCEA turns i + 1 into an ordinal lookup, whose address must be the one found
      // by name.
      const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
      g.report.check(reinterpret_cast<void *>(by_ordinal) == reinterpret_cast<void *>(found[i]),
                     "ordinal %d is not %s", i + 1, EXPORTED[i]);
    }
#endif
  }
#if defined(_WIN32)
  g.report.summary(
      "the 3 procedures by name and nothing else, ordinals 1 to 3, module name "
      "velmorax.dll");
#else
  g.report.summary("the 3 procedures by name and nothing else");
#endif
}

}  // namespace velmorax_probe
