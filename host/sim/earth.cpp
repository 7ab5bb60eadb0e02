#include "host/sim/earth.h"

#include <cmath>
#include <numbers>

namespace host {
namespace {

constexpr double kA = 6378137.0;          // WGS 84 semi-major axis, m
constexpr double kF = 1 / 298.257223563;  // flattening
constexpr double kE2 = kF * (2 - kF);     // first eccentricity squared
constexpr double kDeg = std::numbers::pi / 180;

}  // namespace

GeoPosition MoveOverEarth(GeoPosition p, double north_m, double east_m, double height_m) {
  auto radii = [](double lat_rad, double* meridian, double* normal) {
    const double w = 1 - kE2 * std::sin(lat_rad) * std::sin(lat_rad);
    *normal = kA / std::sqrt(w);
    *meridian = kA * (1 - kE2) / (w * std::sqrt(w));
  };
  double m = 0, n = 0;
  const double lat = p.latitude_deg * kDeg;
  radii(lat, &m, &n);
  radii(lat + north_m / (m + height_m) / 2, &m, &n);  // the middle of the step
  const double mid = lat + north_m / (m + height_m) / 2;
  p.latitude_deg += north_m / (m + height_m) / kDeg;
  // Past a pole the step comes down the other side.
  if (p.latitude_deg > 90) p.latitude_deg = 180 - p.latitude_deg, p.longitude_deg += 180;
  if (p.latitude_deg < -90) p.latitude_deg = -180 - p.latitude_deg, p.longitude_deg += 180;
  const double across = (n + height_m) * std::cos(mid);
  if (across > 1e-3) p.longitude_deg += east_m / across / kDeg;
  p.longitude_deg = std::remainder(p.longitude_deg, 360.0);
  return p;
}

}  // namespace host
