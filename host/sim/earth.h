// Where the host's flight is over the earth: a position on the WGS 84
// ellipsoid moved by small steps north and east in the local tangent plane,
// as the flight model integrates its ground speed. Each step takes the
// radii of curvature at its middle latitude, so a step of a second or less
// is exact to well under a millimetre and an hour's flight to centimetres.
#pragma once

namespace host {

struct GeoPosition {
  double latitude_deg = 0;   // north positive
  double longitude_deg = 0;  // east positive, -180 .. 180
};

// `p` moved `north_m` and `east_m` at `height_m` above the ellipsoid (the
// ground covered at height spans a little less of the earth below).
GeoPosition MoveOverEarth(GeoPosition p, double north_m, double east_m, double height_m);

}  // namespace host
