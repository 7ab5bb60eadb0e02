// The readouts' fractions as the simulator's thread prints them: with the
// x87 control word at 24 bits, as Direct3D 9 leaves it, each text equals
// the one made at 64 bits and the C99 printf's text there. Values near a
// rounding tie are where x87 arithmetic at 24 bits goes wrong (mingw's
// printf and libstdc++'s std::to_chars printed 49.28 for 49.27499999).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "framework/gauge_module.h"

namespace {

void SetX87Control(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

std::string Fixed(double x, int width, int precision) {
  char out[64];
  gauge::AppendFixed(out, sizeof out, x, width, precision);
  return out;
}

TEST(AppendFixed, SameTextAtEveryX87Precision) {
  std::vector<double> values;
  for (double centre : {49.275, 7.995, 8.0, 1.385, 1.395, 9.95, 0.125, -9.95, 123.45}) {
    double x = centre;
    for (int k = 0; k < 300; ++k) x = std::nextafter(x, -1e9);
    for (int k = 0; k < 600; ++k, x = std::nextafter(x, 1e9)) values.push_back(x);
  }
  std::mt19937_64 random(24);
  std::uniform_real_distribution<double> spread(-2e5, 2e5);
  for (int i = 0; i < 20000; ++i) values.push_back(spread(random));
  int differing = 0;
  for (double x : values)
    for (int precision : {1, 2, 3}) {
      SetX87Control(0x037F);
      const std::string at64 = Fixed(x, 5, precision);
      char printf_at64[64];
      std::snprintf(printf_at64, sizeof printf_at64, "%5.*f", precision, x);
      SetX87Control(0x007F);
      const std::string at24 = Fixed(x, 5, precision);
      SetX87Control(0x037F);
      if (at24 != at64 || at64 != printf_at64) {
        if (++differing <= 5)
          ADD_FAILURE() << "x=" << x << " precision " << precision << ": 24 bits '" << at24 << "', 64 bits '"
                        << at64 << "', printf '" << printf_at64 << "'";
      }
    }
  EXPECT_EQ(differing, 0) << "of " << values.size() * 3 << " texts";
}

}  // namespace
