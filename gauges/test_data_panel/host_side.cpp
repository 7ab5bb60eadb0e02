// What the host holds of test_data_panel: the catalogue rows of what `us`
// and `kt` read and the help texts of their windows, and their places on the
// built-in panel. Units are chosen so that each readout's fixed conversion
// gives what its label says (metres times 3.28084 give the feet Ft shows).
#include "host/sim/module_host_side.h"

namespace host {
namespace {

using enum FlightOutput;

// Value of .used_by for the rows that only the `us` gauge reads: the two mph airspeed expressions.
// They read the same FlightGear knot properties as the kt expressions, scaled by fg::kKtToMph. The
// part after the exclamation mark is the gauge name. It matches the "us" entry of kPanel and the
// gauge header named "us". The part before it is the test_data_panel module name. The help texts
// on true and indicated airspeed therefore describe both MPH on us and Ktas or Kias on kt.
constexpr const char* kUs = "test_data_panel!us";
// Rows that only `kt` reads are the knot airspeed expressions and tokens 624 and 625, the second
// engine's N1 and N2, which the kt face draws over ROT and CHT. The knot expressions take the same
// FlightGear properties as the mph ones with no factor, because those properties already hold
// knots. The yellow and red limits of 300 and 500 apply to whichever unit the gauge shows. A true
// airspeed of 310 is yellow on kt as Ktas, and roughly 357 mph on us, also yellow.
constexpr const char* kKt = "test_data_panel!kt";
// Both gauge names go in one string, separated by a single space, so a value read by both gauges
// has one catalogue row instead of two. Every token row except 624 and 625 uses it, and so do the
// four non-airspeed... all eleven help rows. Help id 43789 appears once here even though the
// shared mouse list uses it twice, over Bank and over Pitch. Rows without .driven_by, such as the
// barometer setting and test_point_number, still name both gauges. Their values come only from
// .initial or the FlightGear property.
constexpr const char* kUsKt = "test_data_panel!us test_data_panel!kt";

// clang-format off
constexpr CatalogueRow kRows[] = {
  {.token = 2,   .name = "ground_altitude_m256",    .unit = "1/256 m",                            .description = "ground elevation below the aircraft",              .used_by = kUsKt, .driven_by = kGround,
   .flightgear = {"/position/ground-elev-m", 256}},
  // FlightGear: its flight model writes the indicated airspeed here too.
  {.token = 61,  .name = "airspeed_bound_kt",       .unit = "kt",                                 .description = "airspeed bound (not read) by the data panel",      .used_by = kUsKt, .driven_by = kIasKt,
   .flightgear = {"/instrumentation/airspeed-indicator/indicated-speed-kt"}},
  {.token = 64,  .name = "mach_20480",              .unit = "1/20480 Mach",                       .description = "Mach number",                                      .used_by = kUsKt, .driven_by = kMach,
   .flightgear = {"/velocities/mach", 20480}},
  {.token = 67,  .name = "stall_warning_bool",      .unit = "bool",                               .description = "stall / AoA warning",                              .used_by = kUsKt, .driven_by = kStall,
   .flightgear = {"/sim/alarms/stall-warning"}},
  {.token = 69,  .name = "battery_volts",           .unit = "V",               .initial = 28,     .description = "main bus voltage",                                 .used_by = kUsKt, .driven_by = kBattery,
   .flightgear = {"/systems/electrical/volts"}},
  // FlightGear: the altimeter's, so that the panel reads what ALT holds (a static pressure).
  {.token = 73,  .name = "altitude_m",              .unit = "m",                                  .description = "altitude above mean sea level",                    .used_by = kUsKt, .driven_by = kAltitudeM,
   .flightgear = {"/instrumentation/altimeter/indicated-altitude-ft", fg::kFtToM}},
  // FlightGear's pitch is positive nose up, the row's nose down.
  {.token = 78,  .name = "pitch_deg",               .unit = "deg",                                .description = "pitch attitude, positive nose down",               .used_by = kUsKt, .driven_by = kPitch,
   .flightgear = {"/orientation/pitch-deg", -1}},
  {.token = 80,  .name = "bank_deg",                .unit = "deg",                                .description = "bank angle",                                       .used_by = kUsKt, .driven_by = kBank,
   .flightgear = {"/orientation/roll-deg"}},
  // FlightGear: the heading indicator's, which HDG turns to the bug (magnetic, like the radials).
  {.token = 84,  .name = "heading_deg",             .unit = "deg",                                .description = "heading",                                          .used_by = kUsKt, .driven_by = kHeading,
   .flightgear = {"/instrumentation/heading-indicator/indicated-heading-deg"}},
  {.token = 341, .name = "outside_air_temp_degc",   .unit = "degC",            .initial = 15,     .description = "outside air temperature",                          .used_by = kUsKt, .driven_by = kOat,
   .flightgear = {"/environment/temperature-degc"}},
  {.token = 342, .name = "barometer_hpa16",         .unit = "1/16 hPa",        .initial = 16210,  .description = "altimeter setting",                                .used_by = kUsKt,
   .flightgear = {"/instrumentation/altimeter/setting-hpa", 16}},
  {.token = 351, .name = "load_factor_g629",        .unit = "1/629.37 g",      .initial = 629.37, .description = "normal load factor",                               .used_by = kUsKt, .driven_by = kLoad,
   .flightgear = {"/accelerations/nlf", 629.37}},
  // FlightGear: a 172 has a left and a right tank, no main and auxiliary.
  {.token = 385, .name = "fuel_aux_gal",            .unit = "gal",             .initial = 20,     .description = "auxiliary fuel quantity",                          .used_by = kUsKt, .driven_by = kFuelAux,
   .flightgear = {"/consumables/fuel/tank[1]/level-gal_us"}},
  {.token = 386, .name = "fuel_main_gal",           .unit = "gal",             .initial = 60,     .description = "main fuel quantity",                               .used_by = kUsKt, .driven_by = kFuelMain,
   .flightgear = {"/consumables/fuel/tank[0]/level-gal_us"}},
  {.token = 390, .name = "engine_rpm",              .unit = "rpm",                                .description = "engine speed",                                     .used_by = kUsKt, .driven_by = kRpm,
   .flightgear = {"/engines/engine/rpm"}},
  {.token = 391, .name = "manifold_pressure_psf",   .unit = "lbf/ft2",         .initial = 2116,   .description = "manifold pressure (Mpsi shows inHg)",              .used_by = kUsKt, .driven_by = kManifold,
   .flightgear = {"/engines/engine/mp-inhg", fg::kInhgToPsf}},
  {.token = 402, .name = "engine_power_ftlbfps",    .unit = "ft.lbf/s",                           .description = "engine power",                                     .used_by = kUsKt, .driven_by = kPower,
   .flightgear = {"/fdm/jsbsim/propulsion/engine/power-hp", fg::kHpToFtLbfPerS}},
  {.token = 404, .name = "engine_torque_ftlbf",     .unit = "ft.lbf",                             .description = "engine torque",                                    .used_by = kUsKt, .driven_by = kTorque},
  {.token = 409, .name = "wep_time_s",              .unit = "s",                                  .description = "war emergency power time used",                    .used_by = kUsKt, .driven_by = kWep},
  {.token = 415, .name = "cylinder_head_temp_degr", .unit = "degR",            .initial = 518.7,  .description = "cylinder head temperature (CHT)",                  .used_by = kUsKt, .driven_by = kCht,
   .flightgear = {"/engines/engine/cht-degf", 1, fg::kFahrenheitToRankine}},
  {.token = 416, .name = "oil_temp_degr",           .unit = "degR",            .initial = 518.7,  .description = "oil temperature",                                  .used_by = kUsKt, .driven_by = kOilTemp,
   .flightgear = {"/engines/engine/oil-temperature-degf", 1, fg::kFahrenheitToRankine}},
  {.token = 417, .name = "rotor_temp_degr",         .unit = "degR",            .initial = 518.7,  .description = "temperature shown as ROT",                         .used_by = kUsKt, .driven_by = kRotTemp},
  {.token = 418, .name = "oil_pressure_psf",        .unit = "lbf/ft2",                            .description = "oil pressure",                                     .used_by = kUsKt, .driven_by = kOilPressure,
   .flightgear = {"/engines/engine/oil-pressure-psi", fg::kPsiToPsf}},
  {.token = 421, .name = "fuel_flow_lbph",          .unit = "lb/h",                               .description = "fuel flow (6 lb per gallon)",                      .used_by = kUsKt, .driven_by = kFuelFlow,
   .flightgear = {"/engines/engine/fuel-flow_pph"}},
  {.token = 567, .name = "exhaust_gas_temp_degr",   .unit = "degR",            .initial = 518.7,  .description = "exhaust gas temperature",                          .used_by = kUsKt, .driven_by = kEgt,
   .flightgear = {"/engines/engine/egt-degf", 1, fg::kFahrenheitToRankine}},
  {.token = 624, .name = "turbine_n1_2_pct",        .unit = "%",                                  .description = "second engine N1 (kt panel)",                      .used_by = kKt,   .driven_by = kN1Second},
  {.token = 625, .name = "turbine_n2_2_pct",        .unit = "%",                                  .description = "second engine N2 (kt panel)",                      .used_by = kKt,   .driven_by = kN2Second},
  {.token = 626, .name = "turbine_n1_pct",          .unit = "%",                                  .description = "turbine N1 (CN1)",                                 .used_by = kUsKt, .driven_by = kN1},
  {.token = 627, .name = "turbine_n2_pct",          .unit = "%",                                  .description = "turbine N2 (CN2)",                                 .used_by = kUsKt, .driven_by = kN2},
  {.token = 630, .name = "engine_pressure_ratio",   .unit = "ratio",           .initial = 1,      .description = "engine pressure ratio",                            .used_by = kUsKt, .driven_by = kEpr},
  {.token = 633, .name = "jet_fuel_flow_lbph",      .unit = "lb/h",                               .description = "turbine fuel flow (LbT)",                          .used_by = kUsKt, .driven_by = kFuelFlow},
  {.token = 700, .name = "test_point_number",       .unit = "count",                              .description = "flight-test point number, shown beside the badge", .used_by = kUsKt},
  {.token = 702, .name = "thrust_lbf",              .unit = "lbf",                                .description = "net thrust",                                       .used_by = kUsKt, .driven_by = kThrust,
   .flightgear = {"/engines/engine/thrust_lb"}},
  {.token = 703, .name = "prop_blade_angle_rad",    .unit = "rad",                                .description = "propeller blade angle",                            .used_by = kUsKt, .driven_by = kBlade,
   .flightgear = {"/fdm/jsbsim/propulsion/engine/blade-angle", fg::kDegToRad}},
  {.token = 732, .name = "hydraulic_pressure_psf",  .unit = "lbf/ft2",                            .description = "hydraulic pressure",                               .used_by = kUsKt, .driven_by = kHydraulic},
  // FlightGear: negative trailing edge up (nose up), as the host's flight model writes it.
  {.token = 782, .name = "elevator_deflection_rad", .unit = "rad",                                .description = "elevator deflection",                              .used_by = kUsKt, .driven_by = kElevator,
   .flightgear = {"/fdm/jsbsim/fcs/elevator-pos-rad"}},
  // FlightGear: positive rolls right.
  {.token = 784, .name = "aileron_deflection_rad",  .unit = "rad",                                .description = "aileron deflection",                               .used_by = kUsKt, .driven_by = kAileron,
   .flightgear = {"/fdm/jsbsim/fcs/left-aileron-pos-rad"}},
  // FlightGear: JSBSim's rudder is positive trailing edge left; turned to FlightGear's own sign (positive yaws right).
  {.token = 786, .name = "rudder_deflection_rad",   .unit = "rad",                                .description = "rudder deflection",                                .used_by = kUsKt, .driven_by = kRudder,
   .flightgear = {"/fdm/jsbsim/fcs/rudder-pos-rad", -1}},
  {.token = 789, .name = "angle_of_attack_rad",     .unit = "rad",                                .description = "angle of attack",                                  .used_by = kUsKt, .driven_by = kAlpha,
   .flightgear = {"/fdm/jsbsim/aero/alpha-rad"}},
  {.token = 790, .name = "sideslip_angle_rad",      .unit = "rad",                                .description = "sideslip angle (beta)",                            .used_by = kUsKt, .driven_by = kBeta,
   .flightgear = {"/fdm/jsbsim/aero/beta-rad"}},
  {.token = 795, .name = "cg_position_frac",        .unit = "fraction of MAC", .initial = 0.25,   .description = "centre of gravity position",                       .used_by = kUsKt, .driven_by = kCg},

  {.expression = "(A:AIRSPEED TRUE:1, mph)",        .name = "airspeed_true_mph",      .unit = "mph", .description = "true airspeed",      .used_by = kUs, .driven_by = kTasMph,
   .flightgear = {"/fdm/jsbsim/velocities/vtrue-kts", fg::kKtToMph}},
  {.expression = "(A:AIRSPEED INDICATED:1, mph)",   .name = "airspeed_indicated_mph", .unit = "mph", .description = "indicated airspeed", .used_by = kUs, .driven_by = kIasMph,
   .flightgear = {"/instrumentation/airspeed-indicator/indicated-speed-kt", fg::kKtToMph}},
  {.expression = "(A:AIRSPEED TRUE:1, knots)",      .name = "airspeed_true_kt",       .unit = "kt",  .description = "true airspeed",      .used_by = kKt, .driven_by = kTasKt,
   .flightgear = {"/fdm/jsbsim/velocities/vtrue-kts"}},
  {.expression = "(A:AIRSPEED INDICATED:1, knots)", .name = "airspeed_indicated_kt",  .unit = "kt",  .description = "indicated airspeed", .used_by = kKt, .driven_by = kIasKt,
   .flightgear = {"/instrumentation/airspeed-indicator/indicated-speed-kt"}},

  {.help_id = 43814, .used_by = kUsKt, .help = "Fuel quantity (Gal), gallons"},
  {.help_id = 43846, .used_by = kUsKt, .help = "Manifold pressure (Mpsi), inches of mercury"},
  {.help_id = 43820, .used_by = kUsKt, .help = "Rudder deflection (Rud), degrees"},
  {.help_id = 43789, .used_by = kUsKt, .help = "Attitude: bank and pitch angles, degrees"},
  {.help_id = 43783, .used_by = kUsKt, .help = "Altitude (Ft), feet: red within 500 ft and yellow within 3000 ft of the ground"},
  {.help_id = 43778, .used_by = kUsKt, .help = "True airspeed (MPH on us, Ktas on kt): yellow above 300, red above 500"},
  {.help_id = 43828, .used_by = kUsKt, .help = "Indicated airspeed (IAS on us, Kias on kt): yellow above 300, red above 500"},
  {.help_id = 42268, .used_by = kUsKt, .help = "Load factor (G's): yellow beyond 3 g, red beyond 8 g"},
  {.help_id = 41734, .used_by = kUsKt, .help = "Vertical speed (Fpm), feet per minute"},
  {.help_id = 43128, .used_by = kUsKt, .help = "Propeller blade angle (Prop), degrees"},
  {.help_id = 42033, .used_by = kUsKt, .help = "Battery voltage (Bat), volts"},
};
// clang-format on

constexpr PanelPlace kPanel[] = {{"us", 10, 10, 508, 85}, {"kt", 10, 105, 508, 85}};

}  // namespace

// The object is declared extern so that it gets external linkage, because a namespace-scope const
// object would otherwise be internal. It pairs the catalogue with the two panel places. Both
// places share the first coordinate 10 and the sizes 508 and 85. The kt place's second coordinate,
// 105, is 10 more than the us place's 10 plus 85, so kt sits after us with a gap of 10. The ground
// row's scale of 256 suits the readouts' 3.28084 / 256 factor. For example, 100 m of ground is
// stored as 25600, and the readouts turn that into 328.084 ft. Ft is then red below 828.084 ft and
// yellow below 3328.084 ft.
extern const ModuleHostSide test_data_panel_host_side = {kRows, kPanel};

}  // namespace host
