// The readouts' own number formatting against the C library's printf, which
// the Linux build's texts always came from and which the data log's readers
// expect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "framework/gauge_module.h"

namespace {

// Runs gauge::AppendFixed into a 400-byte buffer, so any capacity passed must stay at or below
// 400; the default of 64 cuts long texts such as 1e300's 301 integer digits.
std::string Fixed(double x, int width, int precision, std::size_t capacity = 64) {
  char out[400];
  gauge::AppendFixed(out, capacity, x, width, precision);
  return out;
}

// Gives snprintf the same capacity as Fixed, so both sides are cut at the same length and their
// results compare directly.
std::string Printf(double x, int width, int precision, std::size_t capacity = 64) {
  char out[400];
  std::snprintf(out, capacity, "%*.*f", width, precision, x);
  return out;
}

TEST(AppendFixed, PrintsAsPrintfDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  // These cases cover exact binary ties such as 0.125 and 2.5, where printf rounds to even ("0.12"
  // at two places, "2" at none), a negative zero and small negatives that keep their minus sign
  // ("-0", "-0.00"), infinities, NaNs and extremes.
  const double cases[] = {0.125,
                          0.375,
                          2.5,
                          -2.5,
                          0.0,
                          -0.0,
                          -0.001,
                          0.005,
                          7.9999999,
                          8.0,
                          -9.995,
                          99.995,
                          1.38995,
                          1e-300,
                          12345,
                          1e17,
                          1e300,
                          -1e300,
                          inf,
                          -inf,
                          std::nan(""),
                          -std::nan(""),
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::denorm_min()};
  // Width 0 means no padding. Widths 4 to 6 pad with spaces on the left when the text is shorter.
  for (double x : cases)
    for (int width : {0, 4, 5, 6})
      for (int precision : {0, 1, 2, 3})
        EXPECT_EQ(Fixed(x, width, precision), Printf(x, width, precision))
            << "x=" << x << " width=" << width << " precision=" << precision;
}

// The readouts' own ranges, many values each, so that every rounding of a
// digit is met.
TEST(AppendFixed, AgreesWithPrintfOverTheReadoutsRanges) {
  // The fixed seed makes every run draw the same values, so a failure can be repeated.
  std::mt19937_64 random(31);
  std::uniform_real_distribution<double> small(-400.0, 400.0), large(-2e5, 2e5);
  for (int i = 0; i < 200000; ++i) {
    const double x = i % 2 ? small(random) : large(random);
    const int precision = 1 + i % 3;
    // ASSERT stops at the first mismatch, which avoids up to 200000 repeated reports.
    ASSERT_EQ(Fixed(x, 5, precision), Printf(x, 5, precision)) << "x=" << x << " precision=" << precision;
    // For example, x = 1.234 gives 1.23 + 0.005 = 1.235. Its double lies a little off the exact
    // tie, so the digit must follow the binary value as printf's does.
    const double hundredths = std::round(x * 100) / 100 + 0.005;  // near a tie of the second place
    ASSERT_EQ(Fixed(hundredths, 5, 2), Printf(hundredths, 5, 2)) << "x=" << hundredths;
  }
}

TEST(AppendFixed, CutsAsSnprintfCuts) {
  // " -123.46" at width 8 needs 9 bytes with its terminator, so every capacity listed here cuts
  // the text.
  for (std::size_t capacity : {1, 2, 3, 5, 8})
    for (double x : {-123.456, 1e300})
      EXPECT_EQ(Fixed(x, 8, 2, capacity), Printf(x, 8, 2, capacity)) << "capacity " << capacity;
}

TEST(AppendInt, PrintsAsPrintfDoes) {
  // INT32_MIN is included because its magnitude has no positive int32 counterpart. Width 4 is
  // narrower than "12345", and printf treats a width as a minimum, not a limit.
  for (std::int32_t v : {0, 7, -7, 12345, -12345, 123456, INT32_MAX, INT32_MIN})
    for (int width : {0, 4, 5}) {
      char ours[32], theirs[32];
      gauge::AppendInt(ours, sizeof ours, v, width);
      std::snprintf(theirs, sizeof theirs, "%*d", width, static_cast<int>(v));
      EXPECT_STREQ(ours, theirs) << v << " width " << width;
    }
}

}  // namespace
