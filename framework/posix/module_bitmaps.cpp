/*
 * Scans kModuleBitmaps up to its null-dib entry for the first matching resource number; a miss
 * yields null and size 0.
 */
#include "framework/posix/module_bitmaps.h"

extern "C" const unsigned char* ModuleBitmap(std::int32_t resource_id, std::uint32_t* size) {
  for (const gauge::BitmapResource* r = kModuleBitmaps; r->dib; ++r) {
    if (r->resource_id == resource_id) {
      *size = r->size;
      return r->dib;
    }
  }
  *size = 0;
  return nullptr;
}
