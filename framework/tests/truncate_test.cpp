/*
 * Checks that gauge::TruncateToInt32 truncates toward zero, clamps huge and infinite inputs to the
 * int32 limits and turns NaN into zero, naming each failing case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/gauge_module.h"

namespace {

struct Case {
  const char* name;
  double in;
  std::int32_t out;
};

TEST(TruncateToInt32, TowardZeroAndDefinedEverywhere) {
  const double inf = std::numeric_limits<double>::infinity();
  // Only the far and infinite inputs need clamping: 2147483647.5 truncated toward zero is already
  // 2147483647, which is INT32_MAX.
  const Case cases[] = {
      {"positive fraction", 123.9, 123},
      {"negative fraction", -1.7, -1},
      {"just below one", 0.99, 0},
      {"small negative gives zero", -0.5, 0},
      {"largest int32", 2147483647.0, INT32_MAX},
      {"past largest saturates", 2147483647.5, INT32_MAX},
      {"far past largest saturates", 1e300, INT32_MAX},
      {"smallest int32", -2147483648.0, INT32_MIN},
      {"fraction below smallest saturates", -2147483648.9, INT32_MIN},
      {"far below smallest saturates", -1e300, INT32_MIN},
      {"plus infinity", inf, INT32_MAX},
      {"minus infinity", -inf, INT32_MIN},
      {"NaN gives zero", std::nan(""), 0},
  };
  // The case name goes into the failure message, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(gauge::TruncateToInt32(c.in), c.out) << c.name;
}

}  // namespace
