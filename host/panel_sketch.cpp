/*
 * Draws a host's live gauges into a PNG with cairo. Each gauge's element tree is drawn in order,
 * clipped to its box and scaled from its face size. String elements fill their box and centre
 * their text. Every other element paints a module bitmap, converted once to an ARGB surface and
 * cached in images_ by module address, id and black-clear flag until Forget or destruction.
 */
#include "host/panel_sketch.h"

#include <cairo.h>

#include <cstring>
#include <memory>

namespace host {
namespace {

// The cairo PNG stream callback appends each chunk to the string; it never reports an error.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Red is the low byte: 0x0000FF is pure red and 0xFF0000 pure blue.
void SetColour(cairo_t* cr, std::uint32_t bbggrr) {
  cairo_set_source_rgb(cr, (bbggrr & 0xFF) / 255.0, ((bbggrr >> 8) & 0xFF) / 255.0, ((bbggrr >> 16) & 0xFF) / 255.0);
}

}  // namespace

PanelSketch::~PanelSketch() { Forget(); }

// Destroys every cached surface, including those made for earlier Png calls.
void PanelSketch::Forget() {
  for (auto& [key, surface] : images_) cairo_surface_destroy(surface);
  images_.clear();
}

// A missing bitmap is cached too, as nullptr, so it is not looked up again.
cairo_surface_t* PanelSketch::Image(const LoadedModule& module, std::int32_t id, bool black_clear) {
  auto key = std::make_tuple(&module, id, black_clear);
  auto it = images_.find(key);
  if (it != images_.end()) return it->second;
  Bitmap bmp;
  cairo_surface_t* surface = nullptr;
  if (module.FindBitmap(id, &bmp)) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bmp.width, bmp.height);
    // The flush comes before writing pixels directly into the surface's memory.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bmp.height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int x = 0; x < bmp.width; ++x) {
        std::uint32_t rgb = bmp.Rgb(x, y);
        // With black_clear, pure black becomes fully transparent; every other pixel gets alpha
        // 0xFF and so needs no premultiplying.
        row[x] = (black_clear && rgb == 0) ? 0u : (0xFF000000u | rgb);  // premultiplied: clear is all zero
      }
    }
    // Tells cairo its pixel memory was changed directly.
    cairo_surface_mark_dirty(surface);
  }
  images_.emplace(key, surface);
  return surface;
}

std::string PanelSketch::Png(const PanelHost& host, int width, int height) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> owner(cairo_create(surface.get()), cairo_destroy);
  cairo_t* cr = owner.get();
  cairo_set_source_rgb(cr, 0.18, 0.19, 0.21);
  cairo_paint(cr);
  for (const auto& g : host.gauges()) {
    // Dead gauges are skipped, and so are zero faces, which would divide by zero in the scale.
    if (!g->alive || g->face_width <= 0 || g->face_height <= 0) continue;
    cairo_save(cr);
    cairo_rectangle(cr, g->box.x, g->box.y, g->box.width, g->box.height);
    cairo_clip(cr);
    cairo_translate(cr, g->box.x, g->box.y);
    // A 200-wide box over a 100-wide face draws at 2x.
    cairo_scale(cr, static_cast<double>(g->box.width) / g->face_width,
                static_cast<double>(g->box.height) / g->face_height);
    for (const TreeEntry& e : *g->tree) {
      const ElementBase* base = e.element;
      if (base->kind == kStringElementKind) {
        auto* s = reinterpret_cast<const StringElement*>(base);
        SetColour(cr, s->back_colour);
        cairo_rectangle(cr, base->position_x, base->position_y, s->box_width, s->box_height);
        cairo_fill(cr);
        if (!s->text) continue;
        cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL,
                               s->font_weight >= 700 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // Sets the font size to 80% of the box height.
        cairo_set_font_size(cr, s->box_height * 0.8);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, s->text, &ext);
        SetColour(cr, s->fore_colour);
        // x_advance centres horizontally. Subtracting y_bearing, which is negative above the
        // baseline, puts the ink's top at the vertical centre offset.
        cairo_move_to(cr, base->position_x + (s->box_width - ext.x_advance) / 2,
                      base->position_y + (s->box_height - ext.height) / 2 - ext.y_bearing);
        cairo_show_text(cr, s->text);
        continue;
      }
      // An icon element's state adds its image number to the base id; a negative state draws
      // nothing.
      std::int32_t id = base->resource_id;
      if (base->kind == kIconElementKind) {
        if (e.state->image < 0) continue;
        id += e.state->image;
      }
      // Bit 0 of image_flags asks for black to be drawn as clear.
      cairo_surface_t* image = Image(*g->module, id, base->image_flags & 0x1);
      if (!image) continue;  // the module holds no bitmap of that number
      cairo_set_source_surface(cr, image, base->position_x, base->position_y);
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }
  std::string png;
  cairo_surface_write_to_png_stream(surface.get(), AppendPng, &png);
  return png;
}

}  // namespace host
