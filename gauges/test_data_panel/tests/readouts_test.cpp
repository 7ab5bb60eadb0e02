// The readouts of `us` and `kt` driven through the host: values on the host's
// tokens and expressions, texts, colours and returned values read back from
// the windows, stored values read back from the data log.
#include <cmath>
#include <cstring>
#include <set>

#include "gauges/test_data_panel/tests/panel_fixture.h"
#include "host/test_support/callback_result.h"

namespace tdp_test {
namespace {

// The three colours the rules below assign, compared against fore_colour as the host stores it.
constexpr std::uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF, kGreen = 0x00FF00;

// A value for Panel::Set, which resolves the name through the host's variables and records a
// failure if it does not resolve.
struct Input {
  const char* name;  // catalogue name, token number or expression
  double value;
};

// Each case gets a fresh one-gauge panel, one input and one update, then checks the window's text
// and its callback's returned value. Rows returning v give back the raw input even when the text
// is converted, e.g. AoA 0.1 rad shows "  5.7" but returns 0.1; rows returning x give the
// converted value, e.g. Gph 60 * 0.1666667 = 10.000002, shown "10.00". Integer formats truncate
// toward zero: WepT -0.7 shows 0, Oil P 49.9999968 shows 49.
TEST(Readouts, EveryRowConvertsFormatsAndReturns) {
  const struct {
    const char* gauge;
    int x, y;
    Input input;
    const char* text;
    double returned;
  } cases[] = {
      {"us", 4, 17, {"fuel_main_gal", 60.3}, " 60.3", 60.3},
      {"us", 4, 30, {"fuel_aux_gal", 20}, " 20.0", 20},
      {"us", 4, 43, {"fuel_flow_lbph", 60}, "10.00", 60 * 0.1666667},
      {"us", 4, 56, {"wep_time_s", 125.9}, "  125", 125.9},
      {"us", 4, 56, {"wep_time_s", -0.7}, "    0", -0.7},  // toward zero, not down
      {"us", 4, 69, {"cg_position_frac", 0.25}, " 25.0", 25},
      {"us", 76, 4, {"altitude_m", 1000}, " 3280", 1000 * 3.28084},
      {"us", 76, 17, {"airspeed_true_mph", 230.26}, "230.3", 230.26},
      {"us", 76, 30, {"airspeed_indicated_mph", 120.5}, "120.5", 120.5},
      {"us", 76, 43, {"heading_deg", 359.9}, "  359", 359.9},
      {"us", 76, 56, {"bank_deg", -12.34}, "-12.3", -12.34},
      {"us", 76, 69, {"pitch_deg", 5}, " -5.0", -5},
      {"us", 148, 4, {"load_factor_g629", 629.37}, " 1.00", 629.37 * 0.0015889},
      {"us", 148, 17, {"mach_20480", 16384}, "0.800", 16384 * 0.00004883},
      {"us", 148, 56, {"vertical_speed_m256ps", 256}, "196.8", 256 * 0.76894453125},
      {"us", 148, 69, {"angle_of_attack_rad", 0.1}, "  5.7", 0.1},
      {"us", 220, 4, {"engine_rpm", 2400.7}, " 2400", 2400.7},
      {"us", 220, 17, {"engine_power_ftlbfps", 550000}, " 1000", 550000 * 0.0018182},
      {"us", 220, 30, {"engine_torque_ftlbf", -3.9}, "   -3", -3.9},
      {"us", 220, 43, {"prop_blade_angle_rad", 0.5}, " 28.6", 0.5},
      {"us", 220, 56, {"thrust_lbf", 1500.5}, " 1500", 1500.5},
      {"us", 220, 69, {"sideslip_angle_rad", -0.05}, " -2.9", -0.05},
      {"us", 292, 4, {"manifold_pressure_psf", 2116}, " 29.9", 2116 * 0.014139},
      {"us", 292, 17, {"rudder_deflection_rad", 0.1}, "  5.7", 0.1 * 57.29579143313326},
      {"us", 292, 30, {"elevator_deflection_rad", -0.2}, "-11.5", -0.2 * 57.29578},
      {"us", 292, 43, {"aileron_deflection_rad", 0.3}, " 17.2", 0.3 * 57.29578},
      {"us", 292, 56, {"barometer_hpa16", 16210}, " 29.9", 16210 * 0.001845624375},
      {"us", 292, 69, {"outside_air_temp_degc", 15}, "59.0F", 15},
      {"us", 292, 69, {"outside_air_temp_degc", 40}, "104.0F", 40},  // wider than max_length
      {"us", 364, 4, {"rotor_temp_degr", 518.7}, "  59F", 518.7 - 459.7},
      {"us", 364, 17, {"cylinder_head_temp_degr", 800}, " 340F", 800 - 459.7},
      {"us", 364, 30, {"oil_temp_degr", 519.7}, "  60F", 519.7 - 459.7},
      {"us", 364, 43, {"oil_pressure_psf", 7200}, "   49", 7200 * 0.006944444},  // 49.99999 truncates
      {"us", 364, 56, {"hydraulic_pressure_psf", 432000}, " 2999", 432000 * 0.006944444},
      {"us", 364, 69, {"battery_volts", 28}, " 28.0", 28},
      {"us", 436, 4, {"turbine_n1_pct", 95.5}, " 95.5", 95.5},
      {"us", 436, 17, {"turbine_n2_pct", 80.3}, " 80.3", 80.3},
      {"us", 436, 30, {"jet_fuel_flow_lbph", 1234.9}, " 1234", 1234.9},
      {"us", 436, 43, {"engine_pressure_ratio", 1.36}, " 1.36", 1.36},
      {"us", 436, 56, {"exhaust_gas_temp_degr", 492}, "   0C", 492},
      {"us", 436, 56, {"exhaust_gas_temp_degr", 672}, " 100C", 672},
      {"us", 436, 69, {"test_point_number", 42.9}, "   42", 42.9},
      {"us", 4, 4, {"tick_count", 5}, "    0", 5},  // the sample counter, returning the tick
      {"kt", 76, 17, {"airspeed_true_kt", 250}, "250.0", 250},
      {"kt", 76, 30, {"airspeed_indicated_kt", 199.96}, "200.0", 199.96},
      {"kt", 364, 4, {"turbine_n1_2_pct", 88.8}, " 88.8", 88.8},
      {"kt", 364, 17, {"turbine_n2_2_pct", 77.7}, " 77.7", 77.7},
      {"kt", 4, 17, {"fuel_main_gal", 12}, " 12.0", 12},  // a shared readout on kt
  };
  // A new Panel per case keeps one case's inputs from reaching the next; EGT shows (v - 492) *
  // 0.5555..., so 672 gives 180 * 0.5555... = 100 and " 100C".
  for (const auto& c : cases) {
    Panel p({c.gauge});
    p.Set(c.input.name, c.input.value);
    p.host.Update();
    std::string what = std::string(c.gauge) + " " + c.input.name + " = " + std::to_string(c.input.value);
    EXPECT_EQ(p.Text(0, c.x, c.y), c.text) << what;
    EXPECT_EQ(p.At(0, c.x, c.y).state->result, host::testing::AsReturned(c.returned)) << what;
  }
}

// The cases pin each rule's bands: Ft is red below ground + 500 ft, yellow from there to below
// ground + 3000, green from ground + 3000; airspeed is green up to 300, yellow above it up to 500,
// red above 500; G's are green up to 3 in either sign, yellow up to 8, red beyond; AoA is red
// whenever the truncated warning is nonzero, so -1 counts and 0.5 does not.
TEST(Readouts, ColourRulesAtAndJustPastTheirLimits) {
  // Values found so that the converted value lands exactly on the limit.
  constexpr double kGround = 25600;               // 328.084 ft
  // nextafter toward 0 gives the largest altitude just below each limit, showing that each limit
  // itself belongs to the higher band.
  constexpr double kAt500 = 252.39999512320017;   // a == g + 500
  constexpr double kAt3000 = 1014.3999707392009;  // a == g + 3000
  // kAt3g and kAt8g times 0.0015889 land on 3 and 8 g; the 3.01 and -8.01 cases sit just past
  // them.
  constexpr double kAt3g = 1888.098684624583, kAt8g = 5034.929825665555;
  const struct {
    const char* gauge;
    int x, y;
    std::vector<Input> inputs;
    std::uint32_t colour;
  } cases[] = {
      // rule 1: Ft above the ground level of token 2
      {"us", 76, 4, {{"altitude_m", 0}, {"ground_altitude_m256", 0}}, kRed},
      {"us", 76, 4, {{"altitude_m", kAt500}, {"ground_altitude_m256", kGround}}, kYellow},
      {"us", 76, 4, {{"altitude_m", std::nextafter(kAt500, 0)}, {"ground_altitude_m256", kGround}}, kRed},
      {"us", 76, 4, {{"altitude_m", kAt3000}, {"ground_altitude_m256", kGround}}, kGreen},
      {"us", 76, 4, {{"altitude_m", std::nextafter(kAt3000, 0)}, {"ground_altitude_m256", kGround}}, kYellow},
      // rule 2: both airspeeds, mph on us and knots on kt
      {"us", 76, 17, {{"airspeed_true_mph", 300}}, kGreen},
      {"us", 76, 17, {{"airspeed_true_mph", 300.1}}, kYellow},
      {"us", 76, 17, {{"airspeed_true_mph", 500}}, kYellow},
      {"us", 76, 17, {{"airspeed_true_mph", 500.1}}, kRed},
      {"us", 76, 30, {{"airspeed_indicated_mph", 500.1}}, kRed},
      {"kt", 76, 17, {{"airspeed_true_kt", 500}}, kYellow},
      {"kt", 76, 17, {{"airspeed_true_kt", 500.1}}, kRed},
      {"kt", 76, 30, {{"airspeed_indicated_kt", 300}}, kGreen},
      {"kt", 76, 30, {{"airspeed_indicated_kt", 300.1}}, kYellow},
      {"kt", 76, 30, {{"airspeed_true_mph", 600}}, kGreen},  // kt does not read the mph expression
      // rule 3: G's
      {"us", 148, 4, {{"load_factor_g629", kAt3g}}, kGreen},
      {"us", 148, 4, {{"load_factor_g629", -kAt3g}}, kGreen},
      {"us", 148, 4, {{"load_factor_g629", 1894.3923469066647}}, kYellow},  // 3.01
      {"us", 148, 4, {{"load_factor_g629", kAt8g}}, kYellow},
      {"us", 148, 4, {{"load_factor_g629", -kAt8g}}, kYellow},
      {"us", 148, 4, {{"load_factor_g629", -5041.223487947636}}, kRed},  // -8.01
      {"us", 148, 4, {{"load_factor_g629", 5041.223487947636}}, kRed},
      // rule 4: AoA follows the warning token, truncated
      {"us", 148, 69, {{"stall_warning_bool", 0.5}, {"angle_of_attack_rad", 0.3}}, kGreen},
      {"us", 148, 69, {{"stall_warning_bool", 1}, {"angle_of_attack_rad", 0.01}}, kRed},
      {"us", 148, 69, {{"stall_warning_bool", -1}}, kRed},
  };
  // Only the first input is printed on failure; with the position it tells the cases apart.
  for (const auto& c : cases) {
    Panel p({c.gauge});
    for (const Input& in : c.inputs) p.Set(in.name, in.value);
    p.host.Update();
    EXPECT_EQ(p.Readout(0, c.x, c.y).fore_colour, c.colour)
        << c.gauge << " (" << c.x << "," << c.y << ") " << c.inputs[0].name << " = " << c.inputs[0].value;
  }
}

// One panel across three updates shows the colour is worked out afresh each time: with the ground
// token never set, 0 m is below 500 ft (red), 2000 m is 6561.68 ft (green) and 500 m is 1640.42 ft
// (yellow).
TEST(Readouts, ColourFollowsTheValueOnEveryUpdate) {
  Panel p;
  p.Set("altitude_m", 0);
  p.host.Update();
  EXPECT_EQ(p.Text(0, 76, 4), "    0");
  EXPECT_EQ(p.Readout(0, 76, 4).fore_colour, kRed);
  p.Set("altitude_m", 2000);
  p.host.Update();
  EXPECT_EQ(p.Readout(0, 76, 4).fore_colour, kGreen);
  p.Set("altitude_m", 500);
  p.host.Update();
  EXPECT_EQ(p.Readout(0, 76, 4).fore_colour, kYellow);
}

// The warning is truncated for both the disc and AoA's colour, so 0.5 counts as off: the disc
// shows no image (-1) and the readout stays green; 1 turns both on in the same update and 0 turns
// both off again.
TEST(Readouts, AoaLampAndAoaColourChangeOnTheSameUpdate) {
  Panel p;
  p.Set("stall_warning_bool", 0.5);
  p.host.Update();
  EXPECT_EQ(p.Image(0, 8704), -1);
  EXPECT_EQ(p.Readout(0, 148, 69).fore_colour, kGreen);
  p.Set("stall_warning_bool", 1);
  p.host.Update();
  EXPECT_EQ(p.Image(0, 8704), 0);
  EXPECT_EQ(p.Readout(0, 148, 69).fore_colour, kRed);
  p.Set("stall_warning_bool", 0);
  p.host.Update();
  EXPECT_EQ(p.Image(0, 8704), -1);
  EXPECT_EQ(p.Readout(0, 148, 69).fore_colour, kGreen);
}

// ---- trees and mouse list ------------------------------------------------

std::vector<const ElementBase*> Elements(const host::GaugeInstance& g) {
  // Elements in tree order, face first, compared by pointer below.
  std::vector<const ElementBase*> out;
  for (const host::TreeEntry& e : *g.tree) out.push_back(e.element);
  return out;
}

// Each tree is the face, its readouts and three icons: us has the 40 readouts on both gauges plus
// its two mph rows (45 entries), kt the same 40 plus its four own rows (47). kt's entries absent
// from us, compared by pointer, must be exactly those four, in tree order.
TEST(Trees, KtSharesEveryDefinitionButItsFourOwn) {
  Panel p({"us", "kt"});
  auto us = Elements(*p.gauges[0]), kt = Elements(*p.gauges[1]);
  ASSERT_EQ(us.size(), 1u + 45u);
  ASSERT_EQ(kt.size(), 1u + 47u);
  EXPECT_NE(us[0], kt[0]) << "each gauge has its own face";
  EXPECT_EQ(us[0]->resource_id, 4096);
  EXPECT_EQ(kt[0]->resource_id, 5120);
  std::set<const ElementBase*> in_us(us.begin() + 1, us.end());
  std::vector<std::pair<int, int>> own;
  for (std::size_t i = 1; i < kt.size(); ++i)
    if (!in_us.count(kt[i])) own.emplace_back(kt[i]->position_x, kt[i]->position_y);
  EXPECT_EQ(own, (std::vector<std::pair<int, int>>{{76, 17}, {76, 30}, {364, 4}, {364, 17}}));
}

// On kt the windows at (364, 4) and (364, 17) each hold two readouts: ROT or CHT first, showing
// 518.7 - 459.7 = 59 as "  59F", then kt's own second N1 or N2 on top, read from tokens 624 and
// 625. Panel::At returns that top one, which is why other tests see the kt reading there.
TEST(Trees, KtDrawsTwoReadoutsIntoTwoWindowsEndingOnTokens624And625) {
  Panel p({"kt"});
  p.Set("rotor_temp_degr", 518.7);
  p.Set("cylinder_head_temp_degr", 518.7);
  p.Set("turbine_n1_2_pct", 91.2);
  p.Set("turbine_n2_2_pct", 64.5);
  p.host.Update();
  for (const auto& [y, token, text] : {std::tuple{4, 624, " 91.2"}, std::tuple{17, 625, " 64.5"}}) {
    std::vector<const StringElement*> drawn;  // in drawing order
    for (const host::TreeEntry& e : *p.gauges[0]->tree)
      if (e.element->kind == kStringElementKind && e.element->position_x == 364 && e.element->position_y == y)
        drawn.push_back(reinterpret_cast<const StringElement*>(e.element));
    ASSERT_EQ(drawn.size(), 2u) << y;
    EXPECT_STREQ(drawn[0]->text, "  59F");
    EXPECT_EQ(drawn[1]->variables[0].token, token);
    EXPECT_STREQ(drawn[1]->text, text);
  }
}

// The twelve windows give the same help ids on both gauges over their whole 44 x 12 area and none
// on the frame just past it; Rpm has none at all. Points (51, 4) and (60, 15) of the recording
// lamp's zone set cursor 5, while x 50 and 61 fall outside it.
TEST(MouseList, HelpOverTwelveWindowsAndOneClickZone) {
  Panel p({"us", "kt"});
  const struct {
    int x, y;
    std::uint32_t help_id;
  } windows[] = {
      {4, 17, 43814},  {292, 4, 43846}, {292, 17, 43820}, {76, 56, 43789}, {76, 4, 43783},   {76, 17, 43778},
      {76, 30, 43828}, {148, 4, 42268}, {148, 56, 41734}, {76, 69, 43789}, {220, 43, 43128}, {364, 69, 42033},
  };
  for (int g = 0; g < 2; ++g) {
    for (const auto& w : windows) {
      EXPECT_EQ(p.host.HoverAt(g, w.x, w.y).help_id, w.help_id) << g << ": " << w.x << "," << w.y;
      EXPECT_EQ(p.host.HoverAt(g, w.x + 43, w.y + 11).help_id, w.help_id);
      EXPECT_EQ(p.host.HoverAt(g, w.x + 44, w.y + 6).help_id, 0u);  // the frame to its right
    }
    EXPECT_EQ(p.host.HoverAt(g, 220, 4).help_id, 0u) << "Rpm has no help";
    EXPECT_EQ(p.host.HoverAt(g, 51, 4).cursor, 5);
    EXPECT_EQ(p.host.HoverAt(g, 60, 15).cursor, 5);
    EXPECT_EQ(p.host.HoverAt(g, 61, 9).cursor, -1) << "the logging lamp takes no clicks";
    EXPECT_EQ(p.host.HoverAt(g, 50, 9).cursor, -1);
  }
  EXPECT_EQ(p.gauges[0]->header->mouse_list, p.gauges[1]->header->mouse_list);
  // Only a click inside the lamp reaches the toggle, and it returns 1.
  WorkDir dir;
  // A step-up event on the lamp and a click one pixel right of it both fail to reach the toggle
  // and leave no log; the first click that reaches it returns 1 and creates data_log.txt in the
  // WorkDir, and the next click returns 1 as well.
  EXPECT_FALSE(p.host.Mouse(0, kRecordX, kRecordY, MouseStepUp).reached);
  EXPECT_FALSE(p.host.Mouse(0, 61, kRecordY, MouseClick).reached);
  EXPECT_FALSE(std::filesystem::exists("data_log.txt"));
  host::MouseResult r = p.ClickRecord();
  EXPECT_TRUE(r.reached);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(std::filesystem::exists("data_log.txt"));
  EXPECT_EQ(p.ClickRecord().result, 1);
}

// ---- what the readouts leave for the log ------------------------------------

// Each case is shown on two updates, the second taking a roll sample, so that
// readouts before and after Roll in the tree have both stored it.
TEST(LatestValues, EachStoredFieldReachesItsLogColumn) {
  // Each case records in a fresh directory and panel, then updates at ticks 5 and 9; the log then
  // holds the two lines of kOpening and one data row of 18 fields, the last (column 17) being the
  // truncated warning, which has no heading. Worked values: altitude -0.2 m is -0.656 ft and shows
  // "    0"; climb 256 * 0.76894453125 = 196.85 shows "  196"; on kt the TAS column takes knots,
  // not the mph expression.
  const struct {
    const char* gauge;
    std::vector<Input> inputs;
    int column;  // from 0: index, TAS, IAS, mach, alt, pitch, AoA, Beta, ...
    const char* field;
  } cases[] = {
      {"us", {{"airspeed_true_mph", 230.26}}, 1, "230.3"},
      {"kt", {{"airspeed_true_kt", 200}, {"airspeed_true_mph", 230}}, 1, "200.0"},
      {"us", {{"airspeed_indicated_mph", 180}}, 2, "180.0"},
      {"kt", {{"airspeed_indicated_kt", 1234.56}}, 2, "1234.6"},
      {"us", {{"mach_20480", 16384}}, 3, "0.800"},
      {"us", {{"altitude_m", 1000}}, 4, " 3280"},
      {"us", {{"altitude_m", -0.2}}, 4, "    0"},
      {"us", {{"pitch_deg", 5}}, 5, "-5.00"},
      {"us", {{"angle_of_attack_rad", 0.1}}, 6, " 5.73"},
      {"us", {{"sideslip_angle_rad", -0.05}}, 7, "-2.86"},
      {"us", {{"vertical_speed_m256ps", 256}}, 8, "  196"},
      {"us", {{"load_factor_g629", 629.37}}, 9, " 1.00"},
      {"us", {{"engine_power_ftlbfps", 550000}}, 11, " 1000"},
      {"us", {{"thrust_lbf", 1500.5}}, 12, " 1500"},
      {"us", {{"turbine_n1_pct", 95.5}}, 13, " 95.50"},
      {"kt", {{"turbine_n1_pct", 22}, {"turbine_n1_2_pct", 11}}, 13, " 22.00"},  // CN1 writes last
      {"us", {{"turbine_n2_pct", 80.25}}, 14, " 80.25"},
      {"kt", {{"turbine_n2_pct", 33}, {"turbine_n2_2_pct", 44}}, 14, " 33.00"},
      {"us", {{"jet_fuel_flow_lbph", 1234.9}}, 15, " 1234"},
      {"us", {{"engine_torque_ftlbf", -3.9}}, 16, "   -3"},
      {"us", {{"stall_warning_bool", 1}}, 17, "    1"},
      {"us", {{"stall_warning_bool", 0.5}}, 17, "    0"},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    Panel p({c.gauge});
    p.ClickRecord();
    for (const Input& in : c.inputs) p.Set(in.name, in.value);
    p.UpdateAt(5);
    p.UpdateAt(9);
    std::vector<std::string> lines = WorkDir::LogLines();
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> fields = Fields(lines[2]);
    ASSERT_EQ(fields.size(), 18u);
    // CN1 and kt's second N1 both store into cn1; the kt case keeping 22 shows CN1's store comes
    // later in kt's update, and likewise for CN2.
    EXPECT_EQ(fields[c.column], c.field) << c.gauge << " " << c.inputs[0].name;
  }
}

// Every input changes between the two updates on one panel, so the single row, written on the
// second update's roll sample, shows which readouts ran before Roll in the tree: those hold the
// second value, the rest the first. E.g. Mach's 10240 * 0.00004883 = 0.50002 shows "0.500" rather
// than its second value near 1, while altitude's 200 m = 656.168 ft shows "  656".
TEST(LatestValues, FieldsWrittenAfterRollHoldThePreviousUpdate) {
  const struct {
    Input input;
    double next;
    int column;
    const char* field;  // as the row taken on the second update shows it
  } inputs[] = {
      // written before Roll: this update's value
      {{"airspeed_true_mph", 100}, 200, 1, "200.0"},
      {{"airspeed_indicated_mph", 100}, 200, 2, "200.0"},
      {{"altitude_m", 100}, 200, 4, "  656"},
      {{"sideslip_angle_rad", 0.1}, 0.2, 7, "11.46"},
      {{"stall_warning_bool", 0}, 1, 17, "    1"},
      // written after Roll: the previous update's value
      {{"mach_20480", 10240}, 20480, 3, "0.500"},
      {{"pitch_deg", 1}, 2, 5, "-1.00"},
      {{"angle_of_attack_rad", 0.1}, 0.2, 6, " 5.73"},
      {{"vertical_speed_m256ps", 100}, 200, 8, "   76"},
      {{"load_factor_g629", 629.37}, 1258.74, 9, " 1.00"},
      {{"engine_power_ftlbfps", 55000}, 110000, 11, "  100"},
      {{"thrust_lbf", 100}, 200, 12, "  100"},
      {{"turbine_n1_pct", 10}, 20, 13, " 10.00"},
      {{"turbine_n2_pct", 10}, 20, 14, " 10.00"},
      {{"jet_fuel_flow_lbph", 100}, 200, 15, "  100"},
      {{"engine_torque_ftlbf", 100}, 200, 16, "  100"},
  };
  WorkDir dir;
  Panel p;
  p.ClickRecord();
  for (const auto& in : inputs) p.Set(in.input.name, in.input.value);
  p.UpdateAt(5);
  for (const auto& in : inputs) p.Set(in.input.name, in.next);
  p.UpdateAt(9);
  std::vector<std::string> lines = WorkDir::LogLines();
  ASSERT_EQ(lines.size(), 3u);
  std::vector<std::string> fields = Fields(lines[2]);
  for (const auto& in : inputs) EXPECT_EQ(fields[in.column], in.field) << in.input.name;
}

}  // namespace
}  // namespace tdp_test
