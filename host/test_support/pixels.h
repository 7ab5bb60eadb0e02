// One pixel of a cairo image surface, for tests that look at what was drawn.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <ostream>

namespace host::testing {

struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Pixel& p) {
  return o << "rgba(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Surfaces without alpha (RGB24) read as opaque.
inline Pixel PixelAt(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
  const bool has_alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF),
          has_alpha ? static_cast<int>(v >> 24) : 255};
}

}  // namespace host::testing
