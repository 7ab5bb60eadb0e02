// The host's flight over the earth: an hour of small steps along great
// circles of published length ends where the length says, and the flight
// model's rows carry the way it flew.
#include <gtest/gtest.h>

#include <cmath>

#include "host/sim/catalogue.h"
#include "host/sim/earth.h"
#include "host/sim/flight_model.h"

namespace host {
namespace {

constexpr double kMetresPerDegree = 111319.49;  // at the equator, along it (WGS 84)

TEST(Earth, AnHourOfStepsAlongAGreatCircleEndsWhereItsLengthSays) {
  const struct {
    const char* name;
    GeoPosition from;
    double heading_deg;
    double length_m;  // of the great circle to `to`
    GeoPosition to;
  } cases[] = {
      // The equator: a degree of longitude is a pi / 180.
      {"east along the equator", {0, 10}, 90, kMetresPerDegree, {0, 11}},
      {"east across the date line", {0, 179.5}, 90, kMetresPerDegree, {0, -179.5}},
      // A meridian: 0 to 1 degree north is 110574.39 m, 48 to 49 is 111200.04 m.
      {"north along a meridian", {0, 35}, 0, 110574.39, {1, 35}},
      {"south along a meridian at 48 N", {49, 35}, 180, 111200.04, {48, 35}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int steps = 3600 * kTicksPerSecond;
    const double step = c.length_m / steps;
    const double rad = c.heading_deg * 3.14159265358979323846 / 180;
    GeoPosition p = c.from;
    for (int i = 0; i < steps; ++i) p = MoveOverEarth(p, step * std::cos(rad), step * std::sin(rad), 0);
    // A few metres: 3 m is 2.7e-5 degrees of latitude.
    EXPECT_NEAR(p.latitude_deg, c.to.latitude_deg, 3.0 / 111000);
    EXPECT_NEAR(p.longitude_deg, c.to.longitude_deg, 3.0 / kMetresPerDegree);
  }
}

double& Value(Variables& v, const char* name) {
  Variables::Target t;
  if (!v.Resolve(name, &t)) throw std::runtime_error(std::string("no variable ") + name);
  return *t.value;
}

// The model's rows: where it starts, how it moves and which way, in the
// units their names say.
TEST(Earth, TheFlightModelsPositionRowsFollowItsFlight) {
  Variables vars;
  FlightModel model(vars);
  EXPECT_DOUBLE_EQ(Value(vars, "latitude_deg"), kRunwayThreshold.latitude_deg);
  EXPECT_DOUBLE_EQ(Value(vars, "longitude_deg"), kRunwayThreshold.longitude_deg);
  FlightState& s = model.state();
  s.on_ground = false;
  s.altitude_m = 1500;
  s.tas_mps = 75;
  s.heading_deg = 30;
  s.pitch_deg = 2.8;
  s.power = 0.55;
  Value(vars, "pilot_throttle_frac") = 0.55;
  Value(vars, "pilot_pitch_up_deg") = 2.8;
  for (int i = 0; i < 120 * kTicksPerSecond; ++i) model.Advance(1.0 / kTicksPerSecond);
  // Two minutes north-east: the rows moved by what the model says it flew.
  const double lat0 = kRunwayThreshold.latitude_deg * 3.14159265358979323846 / 180;
  const double north_m = (Value(vars, "latitude_deg") - kRunwayThreshold.latitude_deg) * 111200;
  const double east_m =
      (Value(vars, "longitude_deg") - kRunwayThreshold.longitude_deg) * kMetresPerDegree * std::cos(lat0);
  EXPECT_NEAR(north_m, s.north_m, 0.01 * std::fabs(s.north_m));
  EXPECT_NEAR(east_m, s.east_m, 0.01 * std::fabs(s.east_m));
  EXPECT_GT(s.north_m, 3000);
  EXPECT_DOUBLE_EQ(Value(vars, "true_altitude_m"), s.altitude_m);
  EXPECT_DOUBLE_EQ(Value(vars, "true_heading_deg"), s.heading_deg);
  EXPECT_DOUBLE_EQ(Value(vars, "ground_track_deg"), s.heading_deg);
  EXPECT_NEAR(Value(vars, "ground_speed_kt"), s.tas_mps * std::cos(s.gamma_rad) * 1.943844, 1e-9);
}

}  // namespace
}  // namespace host
