// The table-driven readouts of `us` and `kt`, their colour rules and the AoA
// warning lamp.
#include "gauges/test_data_panel/test_data_panel.h"

namespace test_data_panel {
namespace {

constexpr std::uint32_t kRed = 0x000000FF, kYellow = 0x0000FFFF, kGreen = 0x0000FF00;
constexpr double kGroundM256ToFeet = 0.01281578125;  // 3.28084 / 256

double Convert(const Conversion& c, double v) {
  double x = v;
  if (c.minus != 0.0) x -= c.minus;
  x *= c.times;
  if (c.plus != 0.0) x += c.plus;
  return x;
}

// Every comparison is strict: a value on a limit takes the colour nearer green.
std::uint32_t ColourOf(Colour rule, double x, const StringElement* element) {
  switch (rule) {
    case Colour::kHeightAboveGround: {
      const double ground = element->variables[1].value * kGroundM256ToFeet;
      if (x < ground + 500) return kRed;
      if (x < ground + 3000) return kYellow;
      return kGreen;
    }
    case Colour::kAirspeed:
      if (x > 500) return kRed;
      if (x > 300) return kYellow;
      return kGreen;
    case Colour::kLoad:
      if (x > 8 || x < -8) return kRed;
      if (x > 3 || x < -3) return kYellow;
      return kGreen;
    case Colour::kAoaWarning:
      return latest.aoa_warning != 0 ? kRed : kGreen;
    case Colour::kGreen:
      break;
  }
  return kGreen;
}

}  // namespace

void Show(StringElement* element, Format format, double x) {
  switch (format) {
    case Format::k5d:
      return gauge::WriteText(element, "%5d", gauge::TruncateToInt32(x));
    case Format::k5_1f:
      return gauge::WriteFixed(element, x, 5, 1);
    case Format::k5_2f:
      return gauge::WriteFixed(element, x, 5, 2);
    case Format::k5_3f:
      return gauge::WriteFixed(element, x, 5, 3);
    case Format::k4dF:
      return gauge::WriteText(element, "%4dF", gauge::TruncateToInt32(x));
    case Format::k4dC:
      return gauge::WriteText(element, "%4dC", gauge::TruncateToInt32(x));
    case Format::k4_1fF:
      return gauge::WriteFixed(element, x, 4, 1, "F");
  }
}

// called on every update, after the host has refreshed the element's slots
double GAUGE_CALL ValueReadout(StringElement* element) {
  const ReadoutRow& row = RowOf(element);
  double v = element->variables[0].value;
  if (row.expression) gauge::Host().evaluate_expression(row.expression, &v, 0, 0);
  const double x = Convert(row.conversion, v);
  if (row.colour != Colour::kGreen) element->fore_colour = ColourOf(row.colour, x, element);
  Show(element, row.format, x);
  if (row.store) latest.*row.store = x;
  return row.returns == Returns::kValue ? v : x;
}

// called on every update, before every readout of the tree
double GAUGE_CALL AoaWarningLamp(IconElement* element) {
  latest.aoa_warning = gauge::TruncateToInt32(element->variable.value);
  return latest.aoa_warning != 0 ? 0.0 : -1.0;
}

}  // namespace test_data_panel
