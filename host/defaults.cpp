// The panel and scenario that panelhost uses when none is named.
#include "host/panel_config.h"
#include "host/scenario.h"

namespace host {

// One window, 840 by 520 in size_mm, holding four gauges. Each gauge line gives a gauge name,
// then, after '!', the instance name that DefaultScenarioText's clicks address (nav, autopilot,
// us, kt), then four numbers that read here as x, y, width and height. The mode controller at 530
// with width 300 ends at 830, and kt at 415 with height 85 ends at 500, both inside the window.
// The two test_data_panel lines differ only in their instance names and rows.
const char* DefaultPanelText() {
  return R"(// Flight-test panel: every gauge built so far.
[Window Titles]
Window00=Flight test panel

[Window00]
size_mm=840,520
position=0
visible=1
gauge00=bearing_readout!nav, 10,10,148,104
gauge01=mode_controller!autopilot, 530,10,300,300
gauge02=test_data_panel!us, 10,320,508,85
gauge03=test_data_panel!kt, 10,415,508,85
)";
}

// Lines read as "at SECONDS verb variable-or-gauge args", with # starting a comment. Three
// separate stories run side by side from 0, and "end" at 60 closes the run. The ramps hand over
// without gaps: the radial's ramp from 1 over 20 ends at 21, where the station passage starts, and
// its last ramp from 52 over 8 finishes at 60. In 65536ths of a turn, 16384 is 90 degrees and
// 49152 is 270. The m256 values divide by 256, so 25600 is 100 m. The altitude ramp from 4200
// reaches 4650 at 9 s, just before HLD at 10 s takes that value as its target.
const char* DefaultScenarioText() {
  return R"(# A short cross-country leg: the NAV1 radial swings round as the
# aircraft passes the station, the course is reset twice, and the pilot
# works the bearing knob with the click zones of the nav gauge.
at 0    set  rad1_radial_turn65536 8192     # 45 degrees
at 0    set  obi_course_deg 45
at 0    set  brg_bearing_deg 47.5
at 1    ramp rad1_radial_turn65536 16384 over 20   # out to 90 degrees
at 1    ramp brg_bearing_deg 92.25 over 20
at 4    click nav 18 25      # left half: +1000
at 6    click nav 55 25      # right half: -1000
at 8    set  obi_course_deg 90
at 21   ramp rad1_radial_turn65536 49152 over 30   # station passage, round to 270
at 21   ramp brg_bearing_deg 271.5 over 30
at 30   click nav 18 25
at 30.5 click nav 18 25
at 35   click nav 70 40
at 40   set  obi_course_deg 270
at 52   ramp rad1_radial_turn65536 65535 over 8
# The autopilot: climbing through 4500 ft, the pilot holds altitude with HLD,
# steps the altitude and vertical-speed targets, takes heading mode, then
# lets everything go. Face points: HLD 475,562; HDG 195,39; ON 125,39;
# targets: ALT 400,270 (down) 480,270 (up), VS 400,330 and 480,330.
at 0    set  altitude_ft 4200
at 0    ramp altitude_ft 4650 over 9
at 0    set  vertical_speed_m256ps 650        # about 500 ft/min
at 10   click autopilot 475 562    # HLD: master, ALT and LVL on, target 4650
at 10   set  vertical_speed_m256ps 0
at 14   click autopilot 480 270    # altitude target up: 4750
at 15   step-up autopilot 400 270  # and again: 4850
at 17   click autopilot 400 330    # vertical-speed target down: -100
at 18   step-down autopilot 480 330  # and down again: -200
at 22   click autopilot 195 39     # HDG on (HLD goes out)
at 26   click autopilot 125 39     # master off
at 28   click autopilot 195 39     # HDG off
at 32   click autopilot 475 562    # HLD again, then off: every mode released
at 36   click autopilot 475 562

# The flight-test panels (us and kt share one recorder): a climbing turn
# from a field at 100 m, recorded from 3 s until a click on kt's lamp at 55 s.
at 0    set  ground_altitude_m256 25600      # 100 m
at 0    set  altitude_m 400
at 0    ramp altitude_m 1300 over 50
at 0    set  vertical_speed_m256ps 4608      # 18 m/s, 3540 ft/min
at 0    set  airspeed_true_mph 180
at 0    ramp airspeed_true_mph 320 over 40
at 0    set  airspeed_indicated_mph 172
at 0    ramp airspeed_indicated_mph 285 over 40
at 0    set  airspeed_true_kt 156.4
at 0    ramp airspeed_true_kt 278 over 40
at 0    set  airspeed_indicated_kt 149.5
at 0    ramp airspeed_indicated_kt 247.7 over 40
at 0    set  mach_20480 4900
at 0    ramp mach_20480 8700 over 40
at 0    set  pitch_deg -8                    # 8 degrees nose up
at 0    set  angle_of_attack_rad 0.07
at 0    set  sideslip_angle_rad 0.004
at 0    set  load_factor_g629 629.37
at 0    set  heading_deg 90
at 0    set  engine_rpm 2400
at 0    set  engine_power_ftlbfps 605000     # 1100 hp
at 0    set  engine_torque_ftlbf 2410
at 0    set  thrust_lbf 910
at 0    set  prop_blade_angle_rad 0.52
at 0    set  manifold_pressure_psf 2116
at 0    set  turbine_n1_pct 96.2
at 0    set  turbine_n2_pct 98.4
at 0    set  turbine_n1_2_pct 95.8
at 0    set  turbine_n2_2_pct 98.1
at 0    set  jet_fuel_flow_lbph 420
at 0    set  engine_pressure_ratio 1.42
at 0    set  exhaust_gas_temp_degr 1300
at 0    set  cylinder_head_temp_degr 800
at 0    set  oil_temp_degr 640
at 0    set  rotor_temp_degr 600
at 0    set  oil_pressure_psf 8640           # 60 psi
at 0    set  hydraulic_pressure_psf 432000   # 3000 psi
at 0    set  fuel_flow_lbph 360
at 0    ramp fuel_main_gal 55 over 60
at 0    set  test_point_number 7
at 3    click us 55 9                        # recording on
at 10   ramp bank_deg 30 over 6              # roll in at 5 deg/s
at 10   set  load_factor_g629 730
at 12   ramp heading_deg 180 over 24
at 30   ramp bank_deg -10 over 8             # roll out through level
at 38   ramp bank_deg 0 over 2
at 38   set  load_factor_g629 629.37
at 42   ramp pitch_deg -14 over 2            # a pull towards the stall
at 42   ramp angle_of_attack_rad 0.26 over 2
at 44   set  stall_warning_bool 1
at 46   set  stall_warning_bool 0
at 46   ramp pitch_deg -4 over 3
at 46   ramp angle_of_attack_rad 0.06 over 3
at 55   click kt 55 9                        # recording off
at 60   end
)";
}

}  // namespace host
