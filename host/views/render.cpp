/*
 * Paints a panel's gauges with cairo, the way the simulator paints them. FontFor resolves each
 * family and weight through a private fontconfig setup and caches the face with its ascent and
 * cell height per unit of font size. BitmapSurface turns each module bitmap into an ARGB surface
 * once per file, id and transparency choice. DrawGauge walks a gauge's element tree, scaled from
 * face pixels into its box, and hands images to DrawImage and strings to DrawString. RenderPanel
 * repaints the whole panel onto one reused surface, while PaintCanvas repaints a kept canvas whole
 * or only where changed gauges lie; both end in Finish, which turns a failed cairo status into
 * RenderError.
 */
#include "host/views/render.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace host {

const char* FontsConf();  // generated from host/views/fonts/fonts.conf

namespace {

// Colours are 0x00BBGGRR words, so red sits in the low byte: 0x0000FF paints pure red and 0xFF0000
// pure blue. Each byte is scaled to 0..1.
void SetColour(cairo_t* cr, std::uint32_t bbggrr) {
  cairo_set_source_rgb(cr, (bbggrr & 0xFF) / 255.0, ((bbggrr >> 8) & 0xFF) / 255.0,
                       ((bbggrr >> 16) & 0xFF) / 255.0);
}

// The panel behind the gauges: a dark grey like an instrument panel's paint.
constexpr double kPanelGrey = 0x2A / 255.0;

}  // namespace

// ---- fonts -------------------------------------------------------------------

struct Renderer::FontConfig {
  // The private configuration: only what FontsConf loads into it is consulted when fonts are
  // matched.
  FcConfig* config = nullptr;
  ~FontConfig() {
    if (config) FcConfigDestroy(config);
  }
};

// If this throws, the body of ~Renderer never runs, but the already built fc_ still destroys the
// configuration. font_options_ is not made yet at that point.
Renderer::Renderer() : fc_(std::make_unique<FontConfig>()) {
  fc_->config = FcConfigCreate();
  if (!fc_->config ||
      !FcConfigParseAndLoadFromMemory(fc_->config, reinterpret_cast<const FcChar8*>(FontsConf()), FcTrue) ||
      !FcConfigBuildFonts(fc_->config))
    throw RenderError("panelhost: the font configuration (host/views/fonts/fonts.conf) could not be loaded");
  // These options are set on every context that measures or draws text (MeasureText, DrawGauge),
  // so measured and drawn widths agree.
  font_options_ = cairo_font_options_create();
  // Fixed options, so that a picture does not depend on the desktop's.
  cairo_font_options_set_antialias(font_options_, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(font_options_, CAIRO_HINT_STYLE_SLIGHT);
  // With metrics unhinted, advances are not rounded to whole device units, so a width measured at
  // one size scales to another.
  cairo_font_options_set_hint_metrics(font_options_, CAIRO_HINT_METRICS_OFF);
}

Renderer::~Renderer() {
  // bitmaps_ holds null for ids a module lacks, hence the check on the next loop.
  for (auto& [key, font] : fonts_) cairo_font_face_destroy(font.face);
  for (auto& [key, surface] : bitmaps_)
    if (surface) cairo_surface_destroy(surface);
  cairo_font_options_destroy(font_options_);
}

// Results are cached by family string and raw weight, so 400 and 401 are separate entries.
// std::map keeps references valid across later insertions, so callers may hold the returned Font.
const Renderer::Font& Renderer::FontFor(const char* family, int weight) {
  auto key = std::make_pair(std::string(family), weight);
  auto found = fonts_.find(key);
  if (found != fonts_.end()) return found->second;

  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  // The Windows weight scale is the OpenType one.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  // The fonts.conf rules run here and may replace the requested family. FcDefaultSubstitute then
  // fills in what the pattern still leaves open.
  FcConfigSubstitute(fc_->config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcChar8* wanted = nullptr;
  // After substitution, the first family is the one the configuration asks for; it is the
  // requested one when no rule applied.
  FcPatternGetString(pattern, FC_FAMILY, 0, &wanted);
  const std::string wanted_family = wanted ? reinterpret_cast<const char*>(wanted) : family;
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(fc_->config, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* got = nullptr;
  // A family the font file maps (Courier New, Quartz) must resolve to its
  // look-alike; any other family a module names takes the closest face.
  const bool mapped = wanted_family != family;
  if (!match || FcPatternGetString(match, FC_FAMILY, 0, &got) != FcResultMatch ||
      (mapped && wanted_family != reinterpret_cast<const char*>(got))) {
    if (match) FcPatternDestroy(match);
    throw RenderError("panelhost: no font for '" + std::string(family) + "': '" + wanted_family +
                      "' is not installed (scripts/setup installs fonts-liberation and fonts-dseg)");
  }
  Font font;
  font.face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);

  // Measure the cell once, at a large size, on a scratch surface.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  cairo_set_font_face(cr, font.face);
  cairo_set_font_size(cr, 1000);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  // A cell of zero height would make the size h / cell in SetTextFont infinite, so such a face is
  // refused and released.
  if (status != CAIRO_STATUS_SUCCESS || fe.ascent + fe.descent <= 0) {
    cairo_font_face_destroy(font.face);
    throw RenderError("panelhost: the font for '" + std::string(family) +
                      "' cannot be used: " + cairo_status_to_string(status));
  }
  font.ascent = fe.ascent / 1000;
  font.cell = (fe.ascent + fe.descent) / 1000;
  return fonts_.emplace(key, font).first->second;
}

// The ink height of the digits 0 to 9 at size 1000 is divided by 1000 and then by the cell.
// Example: an ink height of 730 with a cell of 1.117 gives about 0.65 of the box.
double Renderer::DigitShare(const char* family, int weight) {
  const Font& font = FontFor(family, weight);
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  cairo_set_font_face(cr, font.face);
  cairo_set_font_size(cr, 1000);
  cairo_text_extents_t te;
  cairo_text_extents(cr, "0123456789", &te);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return te.height / 1000 / font.cell;
}

// ---- bitmaps -----------------------------------------------------------------

cairo_surface_t* Renderer::BitmapSurface(const LoadedModule& module, std::int32_t id,
                                         bool black_transparent) {
  // Keyed by the module's file, not its address: a module unloaded and
  // loaded again (a restart of the web view) may come back anywhere, and
  // another module may take its old place.
  auto key = std::make_tuple(module.path(), id, black_transparent);
  // The same bitmap is cached twice if it is asked for both with and without black transparency.
  auto found = bitmaps_.find(key);
  if (found != bitmaps_.end()) return found->second;
  Bitmap bmp;
  cairo_surface_t* surface = nullptr;
  // When the module has no such bitmap, the null surface is still cached, so the miss is not
  // looked up again; DrawImage draws nothing for it.
  if (module.FindBitmap(id, &bmp)) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bmp.width, bmp.height);
    // Flushing before writing raw pixels and marking the surface dirty after are both needed for
    // direct pixel access in cairo.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bmp.height; ++y) {
      // Rows are addressed by stride in bytes, which may exceed 4 × width.
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < bmp.width; ++x) {
        // Opaque pixels get alpha 0xFF above the 24 colour bits. Only an exact 0 drops out, so a
        // near-black 0x010101 stays opaque.
        const std::uint32_t rgb = bmp.Rgb(x, y);
        // Premultiplied ARGB: a transparent pixel is all zero.
        row[x] = (black_transparent && rgb == 0) ? 0u : 0xFF000000u | rgb;
      }
    }
    cairo_surface_mark_dirty(surface);
  }
  bitmaps_.emplace(key, surface);
  return surface;
}

// The bitmap's top-left corner lands at (x, y) in the context's current user space, which is face
// pixels under DrawGauge's scale. The fill covers only the bitmap's own size.
void Renderer::DrawImage(cairo_t* cr, const LoadedModule& module, std::int32_t id, int x, int y,
                         std::uint32_t flags, cairo_filter_t filter) {
  cairo_surface_t* surface = BitmapSurface(module, id, (flags & kImageBlackTransparent) != 0);
  if (!surface) return;  // the module holds no bitmap of that number
  cairo_set_source_surface(cr, surface, x, y);
  // The filter is set on the source just installed, so it applies to this image alone.
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_rectangle(cr, x, y, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  cairo_fill(cr);
}

// ---- text --------------------------------------------------------------------

namespace {
// By family and weight, never by the element's address, which a reloaded
// module may give to another element.
std::array<char, sizeof StringElement::font_face + 1> Family(const StringElement& s) {
  // The array is one byte longer than font_face and zero-filled, so its last byte ends the string
  // even when font_face is full.
  std::array<char, sizeof s.font_face + 1> family = {};
  std::copy(std::begin(s.font_face), std::end(s.font_face), family.begin());  // may lack its NUL
  return family;
}

// How much a text `advance` wide is narrowed to fit a box `width` wide.
double Squeeze(double advance, double width) { return advance > width ? width / advance : 1.0; }
}  // namespace

// Returns false for null or empty text or a non-positive box height, leaving the font untouched.
// Example: a box 20 high with a cell of 1.25 gets size 16. FontFor may throw RenderError.
bool Renderer::SetTextFont(cairo_t* cr, const StringElement& s) {
  if (!s.text || !s.text[0] || s.box_height <= 0) return false;
  const Font& font = FontFor(Family(s).data(), s.font_weight);
  cairo_set_font_face(cr, font.face);
  cairo_set_font_size(cr, s.box_height / font.cell);  // the box height is the cell height
  return true;
}

TextExtent Renderer::MeasureText(const StringElement& s) {
  // The 1×1 surface is made once; each call gets a fresh context, so font settings do not carry
  // over between calls.
  if (!measure_) measure_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  cairo_t* cr = cairo_create(measure_.get());
  cairo_set_font_options(cr, font_options_);
  TextExtent extent;
  // When there is nothing to draw, the default TextExtent is returned.
  if (SetTextFont(cr, s)) {
    cairo_text_extents_t te;
    cairo_text_extents(cr, s.text, &te);
    const double squeeze = Squeeze(te.x_advance, s.box_width);
    // Subtracting 1e-9 keeps float noise from adding a pixel: 42.0000000001 rounds to 42, not 43.
    // Example: an advance of 120 in a box 100 wide gives a squeeze of 0.8333 and a narrowed width
    // of 100.
    extent = {static_cast<int>(std::ceil(te.x_advance - 1e-9)), s.box_height,
              static_cast<int>(std::ceil(te.x_advance * squeeze - 1e-9)), squeeze};
  }
  cairo_destroy(cr);
  return extent;
}

void Renderer::DrawString(cairo_t* cr, const StringElement& s, bool unavailable) {
  const double x = s.base.position_x, y = s.base.position_y, w = s.box_width, h = s.box_height;
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  // Preserving the path lets the background fill use the same rectangle; the clip then stays
  // active for the text or hatching.
  cairo_clip_preserve(cr);
  SetColour(cr, s.back_colour);
  cairo_fill(cr);
  if (unavailable) {
    // No source for what it shows: blanked and hatched in amber, as
    // avionics flag a failed source, whatever text the gauge made.
    cairo_set_source_rgb(cr, 1.0, 0.65, 0.0);
    cairo_set_line_width(cr, 1.5);
    // Lines run at 45° from bottom to top, 5 units apart, starting at -h so the box's left corner
    // is covered too; the clip trims them. Example: w 30, h 10 gives d = -10 … 25, eight lines.
    for (double d = -h; d < w; d += 5) {
      cairo_move_to(cr, x + d, y + h);
      cairo_line_to(cr, x + d + h, y);
    }
    cairo_stroke(cr);
  } else if (draw_text && SetTextFont(cr, s)) {
    cairo_text_extents_t te;
    cairo_text_extents(cr, s.text, &te);
    // A look-alike may be wider than the face the gauge was drawn for (DSEG7
    // against Quartz): a text wider than its box is narrowed to fit it.
    const double squeeze = Squeeze(te.x_advance, w);
    // Centred across by the advance width, as the simulator centres a text; down by the cell.
    const Font& font = FontFor(Family(s).data(), s.font_weight);
    // This equals the size SetTextFont has just set, so the cell × size term in the translation
    // equals h.
    const double size = h / font.cell;
    // cairo (1.16) lets a glyph's antialiased edge through the box's clip by
    // a row: drawn on a group of the clip's extent first, none lands outside.
    cairo_push_group(cr);
    cairo_save(cr);
    // Since cell × size is h, the vertical offset leaves the baseline at y + ascent × size.
    // Example: h 20, ascent 0.9, cell 1.2 give size 16.67 and a baseline 15 below the top.
    cairo_translate(cr, x + (w - te.x_advance * squeeze) / 2,
                    y + (h - font.cell * size) / 2 + font.ascent * size);
    // The text is scaled across after the translation, so it narrows about its left edge and stays
    // centred.
    cairo_scale(cr, squeeze, 1);
    cairo_move_to(cr, 0, 0);
    SetColour(cr, s.fore_colour);
    cairo_show_text(cr, s.text);
    cairo_restore(cr);
    cairo_pop_group_to_source(cr);
    // The group becomes the source, and painting it is still bounded by the box's clip.
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

// ---- gauges and panels ---------------------------------------------------------

void Renderer::DrawGauge(cairo_t* cr, const GaugeInstance& g, const Box& box) {
  // The scale maps face pixels to the box. Example: a 200×100 face in a 400×200 box gives 2 and
  // nearest filtering; in 300×150 it gives 1.5, and in 100×50 it gives 0.5, both bilinear.
  if (!g.alive || !g.tree || g.face_width <= 0 || g.face_height <= 0) return;
  const double sx = static_cast<double>(box.width) / g.face_width;
  const double sy = static_cast<double>(box.height) / g.face_height;
  // Whole-number enlargements keep the bitmaps' pixels sharp; anything else
  // is filtered.
  const bool whole = sx == sy && sx >= 1 && sx == std::floor(sx);
  const cairo_filter_t filter = whole ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
  cairo_save(cr);
  cairo_translate(cr, box.x, box.y);
  cairo_scale(cr, sx, sy);
  cairo_rectangle(cr, 0, 0, g.face_width, g.face_height);
  // Clipping to the face keeps elements placed outside it from spilling into neighbouring gauges.
  cairo_clip(cr);
  cairo_set_font_options(cr, font_options_);
  for (const TreeEntry& e : *g.tree) {
    const ElementBase& base = *e.element;
    // Kinds other than these three are skipped.
    switch (base.kind) {
      case kStaticImageKind:
        DrawImage(cr, *g.module, base.resource_id, base.position_x, base.position_y, base.image_flags,
                  filter);
        break;
      case kIconElementKind:
        // Any negative image leaves the icon undrawn; otherwise the image number offsets
        // resource_id.
        if (e.state->image >= 0)
          DrawImage(cr, *g.module, base.resource_id + e.state->image, base.position_x, base.position_y,
                    base.image_flags, filter);
        break;
      case kStringElementKind:
        // The unavailable flag comes from the element's state at the last update.
        DrawString(cr, *reinterpret_cast<const StringElement*>(&base), e.state->unavailable);
        break;
    }
  }
  cairo_restore(cr);
}

// Example: a region 20000 wide at scale 2 needs 40000 pixels and throws before any surface is
// tried.
void Renderer::CheckSize(int width, int height) {
  constexpr int kCairoLimit = 32767;  // cairo's image surfaces are no larger
  if (width <= 0 || height <= 0 || width > kCairoLimit || height > kCairoLimit)
    throw RenderError("panelhost: a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels cannot be made: " + cairo_status_to_string(CAIRO_STATUS_INVALID_SIZE));
}

namespace {

// Where gauge i lies in the picture.
Box PictureBox(const PanelLayout& layout, const GaugeInstance& gauge, std::size_t i) {
  // Gauges past the end of gauge_dx are not shifted, and a scale below 1 counts as 1. Example: x
  // 10, dx 5, scale 3 gives x 45.
  Box b = gauge.box;
  if (i < layout.gauge_dx.size()) b.x += layout.gauge_dx[i];
  const int s = std::max(1, layout.scale);
  return {b.x * s, b.y * s, b.width * s, b.height * s};
}

}  // namespace

namespace {

// Widths and heights are clamped at 0. Example: {0,0,10,10} and {5,5,10,10} give {5,5,5,5};
// {0,0,10,10} and {20,0,5,5} give width 0.
Box Meet(const Box& a, const Box& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  return {x, y, std::max(0, std::min(a.x + a.width, b.x + b.width) - x),
          std::max(0, std::min(a.y + a.height, b.y + b.height) - y)};
}
// Boxes that only touch at an edge do not meet.
bool Meets(const Box& a, const Box& b) {
  const Box m = Meet(a, b);
  return m.width > 0 && m.height > 0;
}

}  // namespace

void Renderer::PaintCanvas(PanelCanvas& canvas, const PanelHost& host, const std::vector<char>& changed,
                           bool whole, std::vector<Box>* painted) {
  painted->clear();
  const int s = std::max(1, canvas.scale);
  const int width = canvas.region.width * s, height = canvas.region.height * s;
  cairo_surface_t* surface = canvas.surface.get();
  if (!surface || cairo_image_surface_get_width(surface) != width ||
      cairo_image_surface_get_height(surface) != height) {
    CheckSize(width, height);
    // RGB24 has no alpha, because the grey under everything leaves no pixel uncovered.
    canvas.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    surface = canvas.surface.get();
    if (cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
      // The failed surface is dropped, so the next call tries to make it again.
      canvas.surface.reset();
      throw RenderError("panelhost: a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels cannot be made: " + cairo_status_to_string(status));
    }
    whole = true;
  }
  const auto& gauges = host.gauges();
  const Box picture{0, 0, width, height};
  // Panel coordinates are shifted to the region origin and then scaled. Example: x 120 in a region
  // starting at 100 with scale 2 gives 40.
  auto box_of = [&](std::size_t i) {
    const Box& b = gauges[i]->box;
    return Box{(b.x - canvas.region.x) * s, (b.y - canvas.region.y) * s, b.width * s, b.height * s};
  };
  // A gauge past the end of shown counts as hidden.
  auto shown = [&](std::size_t i) { return i < canvas.shown.size() && canvas.shown[i]; };
  cairo_t* cr = cairo_create(surface);
  // Clears a place and draws again every gauge that reaches into it.
  auto paint = [&](const Box& place) {
    const Box clip = Meet(place, picture);
    if (clip.width <= 0 || clip.height <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, kPanelGrey, kPanelGrey, kPanelGrey);
    cairo_paint(cr);
    // Every gauge meeting the place is drawn again in panel order, so overlaps stack as in a full
    // paint. This includes gauges no page shows.
    for (std::size_t j = 0; j < gauges.size(); ++j)
      if (Meets(box_of(j), clip)) DrawGauge(cr, *gauges[j], box_of(j));
    cairo_restore(cr);
    // Places painted during a whole paint are not listed, since the single picture box pushed
    // afterwards covers them.
    if (!whole) painted->push_back(clip);
  };
  if (whole) {
    cairo_set_source_rgb(cr, kPanelGrey, kPanelGrey, kPanelGrey);
    cairo_paint(cr);
    for (std::size_t i = 0; i < gauges.size(); ++i)
      if (shown(i)) paint(box_of(i));
    painted->push_back(picture);
  }
  // The loop is skipped on a whole paint; gauges beyond the end of changed count as unchanged.
  for (std::size_t j = 0; !whole && j < gauges.size() && j < changed.size(); ++j) {
    if (!changed[j]) continue;
    // A place may be painted and listed more than once when several gauges overlap it.
    if (shown(j)) {
      paint(box_of(j));
      continue;
    }
    // A gauge nobody shows is drawn only where it lies on one somebody does.
    for (std::size_t i = 0; i < gauges.size(); ++i)
      if (shown(i) && Meets(box_of(i), box_of(j))) paint(Meet(box_of(i), box_of(j)));
  }
  // The returned pointer is not needed here; Finish is called for its error check and flush.
  Finish(cr, surface);
}

// Ends a picture of the panel drawn with `cr`.
cairo_surface_t* Renderer::Finish(cairo_t* cr, cairo_surface_t* surface) {
  // cairo contexts keep the first error, so a failure in any earlier drawing call shows up in this
  // one status.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS)
    throw RenderError(std::string("panelhost: drawing the panel failed: ") + cairo_status_to_string(status));
  // The flush lets direct pixel readers and the PNG writers see all the drawing.
  cairo_surface_flush(surface);
  return surface;
}

cairo_surface_t* Renderer::RenderPanel(const PanelHost& host, const PanelLayout& layout) {
  if (!panel_ || cairo_image_surface_get_width(panel_.get()) != layout.width ||
      cairo_image_surface_get_height(panel_.get()) != layout.height)
    panel_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height));
  // The status is checked on every call, so a layout too large throws and leaves no surface
  // behind.
  if (cairo_status_t status = cairo_surface_status(panel_.get()); status != CAIRO_STATUS_SUCCESS) {
    panel_.reset();
    throw RenderError("panelhost: a picture of " + std::to_string(layout.width) + " x " +
                      std::to_string(layout.height) +
                      " pixels cannot be made: " + cairo_status_to_string(status));
  }
  cairo_t* cr = cairo_create(panel_.get());
  cairo_set_source_rgb(cr, kPanelGrey, kPanelGrey, kPanelGrey);
  cairo_paint(cr);
  const auto& gauges = host.gauges();
  for (std::size_t i = 0; i < gauges.size(); ++i)
    DrawGauge(cr, *gauges[i], PictureBox(layout, *gauges[i], i));
  return Finish(cr, panel_.get());
}

Surface Renderer::RenderGauge(const GaugeInstance& g, double scale) {
  // Each side is rounded and kept at least 1 pixel. Example: a 150×80 face at 1.5 gives 225×120.
  // No background is painted, so the parts the elements do not cover stay transparent.
  const int w = std::max(1, static_cast<int>(std::lround(g.face_width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(g.face_height * scale)));
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_t* cr = cairo_create(surface.get());
  DrawGauge(cr, g, {0, 0, w, h});
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

const char* const PanelPicture::kFormat = "PNG";
const char* const PanelPicture::kFileEnding = ".png";

// CairoPicture owns a Renderer, so making one loads the fonts and may throw RenderError. Write
// repaints the renderer's reused panel surface on each call.
std::unique_ptr<PanelPicture> PanelPicture::Make() {
  class CairoPicture : public PanelPicture {
   public:
    void Write(const PanelHost& host, const PanelLayout& layout, const std::string& path) override {
      Renderer::WritePng(renderer_.RenderPanel(host, layout), path);
    }
    TextExtent MeasureText(const StringElement& s) override { return renderer_.MeasureText(s); }

   private:
    Renderer renderer_;
  };
  return std::make_unique<CairoPicture>();
}

void Renderer::WritePng(cairo_surface_t* surface, const std::string& path) {
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    throw RenderError("panelhost: cannot write " + path + ": " + cairo_status_to_string(status));
}

std::string Renderer::EncodePng(cairo_surface_t* surface) {
  std::string png;
  cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Each chunk cairo produces is appended to the string. The callback always reports
        // success, so only cairo's own errors throw below.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  if (status != CAIRO_STATUS_SUCCESS)
    throw RenderError(std::string("panelhost: encoding a frame failed: ") + cairo_status_to_string(status));
  return png;
}

}  // namespace host
