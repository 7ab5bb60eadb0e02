#include "host/sim/help_texts.h"

#include <array>

namespace host {
namespace {

// One row per help id that a gauge's mouse list names.
constexpr std::array kHelpTexts{
    HelpText{43874, "Radio bearing: NAV1 radial (RAD1), selected course (OBI) and bearing (BRG), degrees"},
    HelpText{43814, "Fuel quantity (Gal), gallons"},
    HelpText{43846, "Manifold pressure (Mpsi), inches of mercury"},
    HelpText{43820, "Rudder deflection (Rud), degrees"},
    HelpText{43789, "Attitude: bank and pitch angles, degrees"},
    HelpText{43783, "Altitude (Ft), feet: red within 500 ft and yellow within 3000 ft of the ground"},
    HelpText{43778, "True airspeed (MPH on us, Ktas on kt): yellow above 300, red above 500"},
    HelpText{43828, "Indicated airspeed (IAS on us, Kias on kt): yellow above 300, red above 500"},
    HelpText{42268, "Load factor (G's): yellow beyond 3 g, red beyond 8 g"},
    HelpText{41734, "Vertical speed (Fpm), feet per minute"},
    HelpText{43128, "Propeller blade angle (Prop), degrees"},
    HelpText{42033, "Battery voltage (Bat), volts"},
};

constexpr std::array kCursors{
    CursorShape{-1, "default", "no cursor of its own"},
    CursorShape{1, "n-resize", "arrow up: raises the value"},
    CursorShape{2, "s-resize", "arrow down: lowers the value"},
    CursorShape{5, "pointer", "hand: push"},
};

}  // namespace

std::string HelpTextFor(std::uint32_t help_id) {
  for (const HelpText& h : kHelpTexts)
    if (h.help_id == help_id) return h.text;
  return "Help " + std::to_string(help_id);
}

const CursorShape& CursorFor(int code) {
  for (const CursorShape& c : kCursors)
    if (c.code == code) return c;
  return kCursors[0];
}

}  // namespace host
