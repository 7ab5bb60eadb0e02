// Pictures of the panel painted with GDI, the way the simulator paints its
// gauges: each gauge on a surface of its own at 16 bits a pixel (5-6-5),
// in tree order (a later element lies above an earlier one):
//   static image  the module's bitmap, put through a 16-bit DIB first, at the
//                 element's position; where image_flags has
//                 kImageBlackTransparent, black is the transparency key
//                 (GdiTransparentBlt), black as the 16-bit surface holds it;
//   icon          the bitmap resource_id + k for the image k of the last
//                 update; nothing for -1 or a number the module lacks;
//   string        the box filled with back_colour, the text drawn over it with
//                 DrawText in fore_colour, the element's text_format flags
//                 and a font made by CreateFont from its face name, weight
//                 and character set, as high as the box (its cell height),
//                 made narrower where the text is wider than the box;
//                 where the element read a variable that has no source, the
//                 box hatched in amber instead of its text.
// The face is then stretched into the gauge's box on the panel (whole
// enlargements pixel for pixel, others halftoned). The picture is written
// as a 16-bit BMP holding the 5-6-5 pixels as they are.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/views/panel_picture.h"

namespace host {

const char* const PanelPicture::kFormat = "16-bit BMP";
const char* const PanelPicture::kFileEnding = ".bmp";

namespace {

// The panel behind the gauges, as the cairo pictures have it.
constexpr COLORREF kPanelGrey = RGB(0x2A, 0x2A, 0x2A);
constexpr COLORREF kAmber = RGB(0xFF, 0xA6, 0x00);  // an unavailable readout's hatch
constexpr int kLargestSide = 32767;

// A top-down 5-6-5 DIB section selected into a memory DC of its own.
class Surface16 {
 public:
  Surface16(int width, int height) : width_(width), height_(height) {
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!dc_ || !bitmap_)
      throw RenderError("panelhost: GDI cannot make a 16-bit surface of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels (error " + std::to_string(GetLastError()) + ")");
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Surface16() {
    if (dc_ && old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  Surface16(const Surface16&) = delete;
  Surface16& operator=(const Surface16&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Rows of 16-bit pixels, each padded to four bytes.
  const unsigned char* row(int y) const {
    GdiFlush();
    return static_cast<const unsigned char*>(bits_) + static_cast<std::size_t>(y) * stride();
  }
  std::size_t stride() const { return (static_cast<std::size_t>(width_) * 2 + 3) & ~std::size_t{3}; }

  void Fill(const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

void WriteBmp(const Surface16& s, const std::string& path) {
  const std::uint32_t image_size = static_cast<std::uint32_t>(s.stride() * s.height());
  const std::uint32_t offset = 14 + 40 + 12;
  unsigned char head[offset] = {};
  auto put16 = [&](int at, std::uint32_t v) {
    head[at] = v & 0xFF;
    head[at + 1] = (v >> 8) & 0xFF;
  };
  auto put32 = [&](int at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  head[0] = 'B';
  head[1] = 'M';
  put32(2, offset + image_size);
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(s.width()));
  put32(22, static_cast<std::uint32_t>(s.height()));  // bottom-up, as most readers expect
  put16(26, 1);
  put16(28, 16);
  put32(30, BI_BITFIELDS);
  put32(34, image_size);
  put32(38, 2835);  // 72 dots an inch
  put32(42, 2835);
  put32(54, 0xF800);
  put32(58, 0x07E0);
  put32(62, 0x001F);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  for (int y = s.height() - 1; y >= 0 && out; --y)
    out.write(reinterpret_cast<const char*>(s.row(y)), static_cast<std::streamsize>(s.stride()));
  out.close();
  if (!out) throw RenderError("panelhost: cannot write " + path);
}

class GdiPicture : public PanelPicture {
 public:
  ~GdiPicture() override {
    for (auto& [key, font] : fonts_) DeleteObject(font);
  }

  void Write(const PanelHost& host, const PanelLayout& layout, const std::string& path) override {
    if (layout.width <= 0 || layout.height <= 0 || layout.width > kLargestSide ||
        layout.height > kLargestSide)
      throw RenderError("panelhost: a picture of " + std::to_string(layout.width) + " x " +
                        std::to_string(layout.height) + " pixels cannot be made");
    Surface16 panel(layout.width, layout.height);
    panel.Fill({0, 0, layout.width, layout.height}, kPanelGrey);
    const auto& gauges = host.gauges();
    for (std::size_t i = 0; i < gauges.size(); ++i) {
      Box box = gauges[i]->box;
      if (i < layout.gauge_dx.size()) box.x += layout.gauge_dx[i];
      DrawGauge(panel, *gauges[i], box);
    }
    WriteBmp(panel, path);
  }

  TextExtent MeasureText(const StringElement& s) override {
    if (!s.text || !s.text[0] || s.box_height <= 0) return {};
    return Fit(s).extent;
  }

 private:
  void DrawGauge(Surface16& panel, const GaugeInstance& g, const Box& box) {
    if (!g.alive || !g.tree || g.face_width <= 0 || g.face_height <= 0 || box.width <= 0 || box.height <= 0)
      return;
    if (g.face_width > kLargestSide || g.face_height > kLargestSide) return;
    Surface16 face(g.face_width, g.face_height);
    face.Fill({0, 0, g.face_width, g.face_height}, kPanelGrey);
    for (const TreeEntry& e : *g.tree) {
      const ElementBase& base = *e.element;
      switch (base.kind) {
        case kStaticImageKind:
          DrawImage(face, *g.module, base.resource_id, base.position_x, base.position_y, base.image_flags);
          break;
        case kIconElementKind:
          if (e.state->image >= 0)
            DrawImage(face, *g.module, base.resource_id + e.state->image, base.position_x, base.position_y,
                      base.image_flags);
          break;
        case kStringElementKind:
          DrawString(face, *reinterpret_cast<const StringElement*>(&base), e.state->unavailable);
          break;
      }
    }
    const bool whole = box.width % g.face_width == 0 && box.height % g.face_height == 0 &&
                       box.width / g.face_width == box.height / g.face_height;
    SetStretchBltMode(panel.dc(), whole ? COLORONCOLOR : HALFTONE);
    SetBrushOrgEx(panel.dc(), 0, 0, nullptr);
    StretchBlt(panel.dc(), box.x, box.y, box.width, box.height, face.dc(), 0, 0, g.face_width, g.face_height,
               SRCCOPY);
  }

  // The module's bitmap as a 16-bit surface, made once per module file and
  // number (a module loaded again may come back at another address).
  const Surface16* Bitmap16(const LoadedModule& module, std::int32_t id) {
    auto key = std::make_pair(module.path(), id);
    auto found = bitmaps_.find(key);
    if (found != bitmaps_.end()) return found->second.get();
    std::unique_ptr<Surface16> surface;
    Bitmap bmp;
    if (module.FindBitmap(id, &bmp) && bmp.width > 0 && bmp.height > 0 && bmp.width <= kLargestSide &&
        bmp.height <= kLargestSide) {
      // Handed to GDI as a 32-bit DIB; GDI brings it down to 16 bits.
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bmp.width) * bmp.height);
      for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x)
          pixels[static_cast<std::size_t>(y) * bmp.width + x] = bmp.Rgb(x, y);
      BITMAPINFO info = {};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = bmp.width;
      info.bmiHeader.biHeight = -bmp.height;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      surface = std::make_unique<Surface16>(bmp.width, bmp.height);
      SetDIBitsToDevice(surface->dc(), 0, 0, bmp.width, bmp.height, 0, 0, 0, bmp.height, pixels.data(), &info,
                        DIB_RGB_COLORS);
    }
    return bitmaps_.emplace(key, std::move(surface)).first->second.get();
  }

  void DrawImage(Surface16& face, const LoadedModule& module, std::int32_t id, int x, int y,
                 std::uint32_t flags) {
    const Surface16* bitmap = Bitmap16(module, id);
    if (!bitmap) return;  // the module holds no bitmap of that number
    if (flags & kImageBlackTransparent)
      GdiTransparentBlt(face.dc(), x, y, bitmap->width(), bitmap->height(), bitmap->dc(), 0, 0,
                        bitmap->width(), bitmap->height(), RGB(0, 0, 0));
    else
      BitBlt(face.dc(), x, y, bitmap->width(), bitmap->height(), bitmap->dc(), 0, 0, SRCCOPY);
  }

  // The font of the element's face, weight and character set with its cell
  // as high as the box, `width` its average character width (0: the face's own).
  HFONT FontFor(const StringElement& s, int width = 0) {
    char family[LF_FACESIZE] = {};
    std::memcpy(family, s.font_face, std::min(sizeof s.font_face, sizeof family - 1));  // may lack its NUL
    auto key = std::make_tuple(std::string(family), s.font_weight, s.font_charset, s.box_height, width);
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    // A positive height asks for the cell (ascent + descent): the box's height.
    HFONT font = CreateFontA(s.box_height, width, 0, 0, s.font_weight, FALSE, FALSE, FALSE,
                             static_cast<DWORD>(s.font_charset & 0xFF), OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, family);
    if (!font) throw RenderError("panelhost: GDI has no font for '" + std::string(family) + "'");
    return fonts_.emplace(key, font).first->second;
  }

  // The font a text is drawn in, and its extent laid out in the box-high
  // font and as drawn. A look-alike face may be wider than the one the
  // gauge was drawn for (DSEG7 against Quartz), and DrawText cuts a text at
  // its box, showing a plausible wrong number: a text wider than its box is
  // drawn in the same face made narrower (a smaller average character
  // width), as narrow as it takes for the whole text to fit.
  struct Fitted {
    HFONT font;
    TextExtent extent;
  };
  Fitted Fit(const StringElement& s) {
    if (!measure_) measure_ = std::make_unique<Surface16>(1, 1);
    const HDC dc = measure_->dc();
    const int length = static_cast<int>(strnlen(s.text, kTextCapacity));
    // DrawText lays a single line out by these advances and this cell.
    auto measure = [&](HFONT font, SIZE* size, TEXTMETRICA* metrics) {
      HGDIOBJ old = SelectObject(dc, font);
      const bool measured =
          GetTextExtentPoint32A(dc, s.text, length, size) && (!metrics || GetTextMetricsA(dc, metrics));
      SelectObject(dc, old);
      if (!measured)
        throw RenderError("panelhost: GDI cannot measure a text (error " + std::to_string(GetLastError()) +
                          ")");
    };
    Fitted fitted{FontFor(s), {}};
    SIZE size = {};
    TEXTMETRICA metrics = {};
    measure(fitted.font, &size, &metrics);
    const int natural = static_cast<int>(size.cx);
    fitted.extent = {natural, static_cast<int>(metrics.tmHeight), natural, 1.0};
    if (natural <= s.box_width || s.box_width <= 0) return fitted;
    // Widths are whole pixels, and a glyph's advance rounds: start where the
    // ratio points, rounded up, and step down until the text fits.
    int width = std::max(1, static_cast<int>(metrics.tmAveCharWidth) * s.box_width / natural + 1);
    for (;;) {
      const HFONT narrow = FontFor(s, width);
      SIZE drawn = {};
      measure(narrow, &drawn, nullptr);
      if (drawn.cx <= s.box_width || width == 1) {
        fitted.font = narrow;
        fitted.extent.drawn_width = static_cast<int>(drawn.cx);
        fitted.extent.narrowing = static_cast<double>(drawn.cx) / natural;
        return fitted;
      }
      --width;
    }
  }

  void DrawString(Surface16& face, const StringElement& s, bool unavailable) {
    if (s.box_width <= 0 || s.box_height <= 0) return;
    RECT box = {s.base.position_x, s.base.position_y, s.base.position_x + s.box_width,
                s.base.position_y + s.box_height};
    face.Fill(box, s.back_colour & 0xFFFFFF);
    if (unavailable) {
      Hatch(face, box);
      return;
    }
    if (!s.text || !s.text[0]) return;
    HGDIOBJ old = SelectObject(face.dc(), Fit(s).font);
    SetBkMode(face.dc(), TRANSPARENT);
    SetTextColor(face.dc(), s.fore_colour & 0xFFFFFF);
    // DrawText clips to the box unless told DT_NOCLIP; the text is the
    // host's buffer, ended within it.
    const int length = static_cast<int>(strnlen(s.text, kTextCapacity));
    DrawTextA(face.dc(), s.text, length, &box, s.text_format & ~static_cast<std::uint32_t>(DT_NOCLIP));
    SelectObject(face.dc(), old);
  }

  // No source for what the element shows: the box hatched in amber, as the
  // Linux pictures flag it, whatever text the gauge made.
  static void Hatch(Surface16& face, const RECT& box) {
    const HDC dc = face.dc();
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    HPEN pen = CreatePen(PS_SOLID, 2, kAmber);
    HGDIOBJ old = SelectObject(dc, pen);
    const int h = box.bottom - box.top;
    for (int d = -h; d < box.right - box.left; d += 5) {
      MoveToEx(dc, box.left + d, box.bottom, nullptr);
      LineTo(dc, box.left + d + h, box.top);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
    RestoreDC(dc, saved);
  }

  std::map<std::pair<std::string, std::int32_t>, std::unique_ptr<Surface16>> bitmaps_;
  std::unique_ptr<Surface16> measure_;  // a pixel to lay texts out on
  std::map<std::tuple<std::string, std::int32_t, std::int32_t, std::int32_t, int>, HFONT> fonts_;
};

}  // namespace

std::unique_ptr<PanelPicture> PanelPicture::Make() { return std::make_unique<GdiPicture>(); }

}  // namespace host
