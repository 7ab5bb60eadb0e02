// The bitmaps a Linux gauge module carries, and the lookup the host calls to
// get one by resource number (the counterpart of a Windows bitmap resource).
#pragma once

#include <cstdint>

#include "framework/gauge_module.h"

namespace gauge {

struct BitmapResource {
  std::int32_t resource_id;
  const unsigned char* dib;  // info header, palette, pixels: no file header
  std::uint32_t size;        // bytes at dib
};

}  // namespace gauge

// Generated per module; ends with an entry whose dib is null.
extern const gauge::BitmapResource kModuleBitmaps[];

extern "C" {
// The bitmap with this resource number, or null; *size gets its length.
GAUGE_EXPORT const unsigned char* ModuleBitmap(std::int32_t resource_id, std::uint32_t* size);
using ModuleBitmapFn = const unsigned char* (*)(std::int32_t resource_id, std::uint32_t* size);
}
