// Every case of the table, through every host layout: the result slot gets
// the expected bits, and nothing else of the host's changes. The second
// state value and the reserved arguments vary without changing a bit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>

#include "cases.h"
#include "host.h"

namespace velmorax_test {
namespace {

const double STATE2_VALUES[] = {NaN, -INF, 1.0e308, 0.0};

std::string hex(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a (bits %016" PRIx64 ")", v, bits(v));
  return buffer;
}

}  // namespace

// Shown by GoogleTest in place of the case's bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.what; }

namespace {

class CaseTable : public ::testing::TestWithParam<Case> {};

TEST_P(CaseTable, WritesExpectedBitsIntoTheSlotOnly) {
  const Case &c = GetParam();
  ASSERT_NE(module()[c.routine], nullptr) << "module not loaded from " << VELMORAX_MODULE_PATH;
  // A non-null reserved argument that would fault if it were dereferenced.
  const void *bogus = reinterpret_cast<const void *>(std::uintptr_t{8});

  for (const Layout &layout : LAYOUTS) {
    for (const double state2 : STATE2_VALUES) {
      for (const void *reserved : {static_cast<const void *>(nullptr), bogus}) {
        SCOPED_TRACE(std::string(layout.name) + ", second state value " + hex(state2) +
                     (reserved == nullptr ? ", reserved null" : ", reserved bogus"));
        const Outcome out = call(c, layout, state2, reserved, reserved);
        EXPECT_TRUE(matches(out.result, c.expected))
            << "result   " << hex(out.result) << "\nexpected " << hex(c.expected);
        EXPECT_TRUE(out.work_unchanged) << "the work array was written";
        EXPECT_TRUE(out.others_unchanged) << "a result element other than the slot was written";
      }
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  static const char *const routine[] = {"MolarMass", "Enthalpy", "Viscosity"};
  return std::string(routine[static_cast<int>(info.param.routine)]) + "_" +
         std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Module, CaseTable, ::testing::ValuesIn(CASES), case_name);

}  // namespace
}  // namespace velmorax_test
