/*
 * Finds what changed on the panel and turns it into small PNG frames. PanelChanges keeps a flat
 * copy of each gauge's drawn element state: Reset lays it out and Look compares against it, so
 * Look needs a Reset for the current panel shape. FrameEncoder keeps the viewers' picture. Changes
 * compares a new picture with it tile by tile inside the dirty rects, copies changed tiles into it
 * and joins them into rects. PngEncoder stacks those rects into one PNG atlas, reusing a single
 * zlib stream.
 */
#include "host/views/panel_frames.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace host {

// ---- PanelChanges ------------------------------------------------------------

void PanelChanges::Reset(const PanelHost& host) {
  seen_.clear();
  first_.clear();
  alive_.clear();
  // One Seen per tree entry of every gauge, back to back; first_ ends with one extra entry, so
  // gauge gi owns first_[gi] up to first_[gi + 1]. Trees of 3 and 5 entries give first_ = 0, 3, 8.
  for (const auto& g : host.gauges()) {
    first_.push_back(seen_.size());
    alive_.push_back(g->alive);
    if (g->tree) seen_.resize(seen_.size() + g->tree->size());
  }
  first_.push_back(seen_.size());
  // seen_ holds defaults rather than what was drawn, so the next Look must report every gauge.
  fresh_ = true;
}

bool PanelChanges::Look(const PanelHost& host, std::vector<char>& changed) {
  const auto& gauges = host.gauges();
  changed.assign(gauges.size(), fresh_ ? 1 : 0);  // no allocation once sized
  bool any = fresh_;
  fresh_ = false;
  // The bound on first_ skips any gauges added since Reset.
  for (std::size_t gi = 0; gi < gauges.size() && gi + 1 < first_.size(); ++gi) {
    const GaugeInstance& g = *gauges[gi];
    // A gauge turning alive or dead counts as a change even when none of its elements moved.
    if (static_cast<bool>(alive_[gi]) != g.alive) {
      alive_[gi] = g.alive;
      changed[gi] = 1;
    }
    // A tree whose size no longer matches its span in seen_ is skipped, so seen_ is never read
    // past that gauge's span.
    if (!g.tree || first_[gi] + g.tree->size() != first_[gi + 1]) continue;
    Seen* seen = &seen_[first_[gi]];
    for (const TreeEntry& e : *g.tree) {
      const ElementBase& base = *e.element;
      Seen now;
      now.kind = base.kind;
      now.x = base.position_x;
      now.y = base.position_y;
      // Only icons carry an image and only strings carry text and colours; other kinds keep Seen's
      // defaults here, so these fields never make them differ.
      if (base.kind == kIconElementKind) now.image = e.state->image;
      bool text_differs = false;
      if (base.kind == kStringElementKind) {
        const auto* s = reinterpret_cast<const StringElement*>(&base);
        const char* text = s->text;  // a packed field: read once
        now.fore = s->fore_colour;
        now.back = s->back_colour;
        // A null text counts as unchanged. The copy stops at kTextCapacity - 1 bytes, so the
        // stored text's last byte stays zero.
        if (text && std::strncmp(text, seen->text, kTextCapacity) != 0) {
          text_differs = true;
          std::strncpy(seen->text, text, kTextCapacity - 1);
        }
      }
      // Any difference marks the gauge and stores the new state, so the next Look compares against
      // this one.
      if (text_differs || now.kind != seen->kind || now.x != seen->x || now.y != seen->y ||
          now.image != seen->image || now.fore != seen->fore || now.back != seen->back) {
        changed[gi] = 1;
        seen->kind = now.kind;
        seen->x = now.x;
        seen->y = now.y;
        seen->image = now.image;
        seen->fore = now.fore;
        seen->back = now.back;
      }
      ++seen;
    }
    any = any || changed[gi];
  }
  return any;
}

// ---- Pixels ------------------------------------------------------------------

void Pixels::CopyFrom(const unsigned char* data, int stride, const Rect& r) {
  // Copies row by row because the surface's stride in bytes may exceed width × 4; r must lie
  // inside both pictures.
  for (int y = r.y; y < r.y + r.height; ++y)
    std::memcpy(&words[static_cast<std::size_t>(y) * width + r.x],
                data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(r.x) * 4,
                static_cast<std::size_t>(r.width) * 4);
}

// dx and dy shift the source: r = {0, 0, 10, 10} with dx 20 reads other's columns 20 to 29.
void Pixels::CopyFrom(const Pixels& other, const Rect& r, int dx, int dy) {
  for (int y = r.y; y < r.y + r.height; ++y)
    std::memcpy(&words[static_cast<std::size_t>(y) * width + r.x],
                &other.words[static_cast<std::size_t>(y + dy) * other.width + r.x + dx],
                static_cast<std::size_t>(r.width) * 4);
}

// ---- PngEncoder --------------------------------------------------------------

struct PngEncoder::Stream {
  z_stream z{};
};

PngEncoder::PngEncoder() : z_(std::make_unique<Stream>()) {
  // One deflate stream at the fastest level is made once and reset for each atlas, so zlib's state
  // is not set up again per frame.
  if (deflateInit(&z_->z, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("zlib: cannot start deflate");
}

PngEncoder::~PngEncoder() { deflateEnd(&z_->z); }

namespace {

void PutBigEndian(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A chunk is its length, a four-byte type, the data, then a CRC-32 over type and data but not the
// length, which is why start is taken after the length.
void PutChunk(std::string& out, const char* type, const unsigned char* data, std::size_t size) {
  PutBigEndian(out, static_cast<std::uint32_t>(size));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), size);
  const uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(size + 4));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string PngEncoder::EncodeAtlas(const Pixels& from, const std::vector<Rect>& rects) {
  int width = 0, height = 0;
  // The atlas is as wide as the widest rect and as tall as all of them: 32 x 16 and 48 x 32 make
  // 48 x 48. The zeroed padding of narrower rows repeats each row's last pixel under the Sub
  // filter.
  for (const Rect& r : rects) {
    width = std::max(width, r.width);
    height += r.height;
  }
  // An empty list, or rects with no area, gives an empty string instead of a PNG.
  if (width <= 0 || height <= 0) return {};
  // Each row is one filter-type byte, then three bytes a pixel.
  const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
  raw_.assign(row_bytes * height, 0);
  unsigned char* row = raw_.data();
  for (const Rect& r : rects) {
    for (int y = r.y; y < r.y + r.height; ++y, row += row_bytes) {
      row[0] = 1;  // Sub: each byte less the one a pixel to its left
      const std::uint32_t* p = &from.words[static_cast<std::size_t>(y) * from.width + r.x];
      unsigned char prev[3] = {0, 0, 0};
      unsigned char* out = row + 1;
      for (int x = 0; x < r.width; ++x, out += 3) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p[x] >> 16),
                                      static_cast<unsigned char>(p[x] >> 8),
                                      static_cast<unsigned char>(p[x])};
        for (int c = 0; c < 3; ++c) {
          // Differences wrap modulo 256, as the Sub filter expects; prev starts at zero for each
          // row's first pixel.
          out[c] = static_cast<unsigned char>(rgb[c] - prev[c]);
          prev[c] = rgb[c];
        }
      }
    }
  }
  z_stream& z = z_->z;
  deflateReset(&z);
  // deflateBound sizes the output so one Z_FINISH call can finish; if it does not, that is an
  // error.
  std::vector<unsigned char> deflated(deflateBound(&z, static_cast<uLong>(raw_.size())));
  z.next_in = raw_.data();
  z.avail_in = static_cast<uInt>(raw_.size());
  z.next_out = deflated.data();
  z.avail_out = static_cast<uInt>(deflated.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib: deflate did not finish");
  const std::size_t deflated_size = deflated.size() - z.avail_out;

  // The eight-byte PNG signature.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png.reserve(64 + deflated_size);
  // IHDR holds width and height big-endian, then depth and colour type; compression, filter method
  // and interlace stay zero.
  unsigned char ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
  }
  ihdr[8] = 8;  // bits a channel
  ihdr[9] = 2;  // RGB
  PutChunk(png, "IHDR", ihdr, sizeof ihdr);
  PutChunk(png, "IDAT", deflated.data(), deflated_size);
  PutChunk(png, "IEND", nullptr, 0);
  return png;
}

// ---- FrameEncoder ------------------------------------------------------------

namespace {

// Runs of changed tiles in each row of tiles, joined with the run of the
// same columns in the row above; `width`, `height` the picture's.
std::vector<Rect> JoinTiles(const std::vector<char>& tiles, int tw, int th, int width, int height) {
  constexpr int kTile = FrameEncoder::kTile;
  std::vector<Rect> rects;
  std::vector<std::size_t> open;  // rects that end at the row above
  for (int ty = 0; ty < th; ++ty) {
    std::vector<std::size_t> next;
    // Finds each run of marked tiles in the row: with tw 6, a row of 0,1,1,0,1,1 gives runs over
    // tiles 1–2 and 4–5.
    for (int tx = 0; tx < tw;) {
      if (!tiles[static_cast<std::size_t>(ty) * tw + tx]) {
        ++tx;
        continue;
      }
      int end = tx;
      while (end < tw && tiles[static_cast<std::size_t>(ty) * tw + end]) ++end;
      // The last tile of a row or column is cut at the picture's edge: in a 40 px wide picture,
      // tile 2 starts at 32 and is 8 wide.
      const int x = tx * kTile, w = std::min(width, end * kTile) - x;
      const int y = ty * kTile, h = std::min(kTile, height - y);
      // A run grows a rect that ended in the row above only if it covers exactly the same columns;
      // otherwise it starts a new rect, so rects never overlap.
      auto above = std::find_if(open.begin(), open.end(),
                                [&](std::size_t i) { return rects[i].x == x && rects[i].width == w; });
      if (above != open.end()) {
        rects[*above].height += h;
        next.push_back(*above);
      } else {
        rects.push_back({x, y, w, h});
        next.push_back(rects.size() - 1);
      }
      tx = end;
    }
    // Only rects continued in this row may grow in the next one.
    open.swap(next);
  }
  return rects;
}

Rect BoundingBox(const std::vector<Rect>& rects) {
  // rects must not be empty; Changes calls this only with more than kMaxRects.
  Rect box = rects[0];
  for (const Rect& r : rects) {
    const int x1 = std::max(box.x + box.width, r.x + r.width),
              y1 = std::max(box.y + box.height, r.y + r.height);
    box.x = std::min(box.x, r.x);
    box.y = std::min(box.y, r.y);
    box.width = x1 - box.x;
    box.height = y1 - box.y;
  }
  return box;
}

}  // namespace

void FrameEncoder::MarkTiles(const Pixels& now, const std::vector<Rect>& dirty, int tw) {
  for (const Rect& d : dirty) {
    // Dirty rects are clipped to the picture and widened to whole tiles.
    const int x0 = std::max(0, d.x) / kTile, y0 = std::max(0, d.y) / kTile;
    const int x1 = std::min(now.width, d.x + d.width), y1 = std::min(now.height, d.y + d.height);
    for (int ty = y0; ty * kTile < y1; ++ty)
      for (int tx = x0; tx * kTile < x1; ++tx) {
        char& mark = tiles_[static_cast<std::size_t>(ty) * tw + tx];
        // A tile already marked through an earlier, overlapping dirty rect is not compared again.
        if (mark) continue;
        const Rect t{tx * kTile, ty * kTile, std::min(kTile, now.width - tx * kTile),
                     std::min(kTile, now.height - ty * kTile)};
        for (int y = t.y; y < t.y + t.height && !mark; ++y) {
          const std::size_t at = static_cast<std::size_t>(y) * now.width + t.x;
          // Compares row by row and stops at the first row that differs.
          mark = std::memcmp(&now.words[at], &shown_.words[at], static_cast<std::size_t>(t.width) * 4) != 0;
        }
        // Copying the tile now makes shown_ match `now` there, as the viewers will once this frame
        // is sent.
        if (mark) shown_.CopyFrom(now, t);
      }
  }
}

std::vector<Rect> FrameEncoder::Changes(const Pixels& now, const std::vector<Rect>& dirty, bool whole) {
  // A first call (shown_ still empty), a size change or `whole` gives one rect over the whole
  // picture, and shown_ becomes a copy of it.
  if (whole || shown_.width != now.width || shown_.height != now.height) {
    shown_ = now;
    if (now.width <= 0 || now.height <= 0) return {};
    return {Rect{0, 0, now.width, now.height}};
  }
  // Tile counts round up: 100 x 40 gives 7 x 3 tiles.
  const int tw = (now.width + kTile - 1) / kTile, th = (now.height + kTile - 1) / kTile;
  tiles_.assign(static_cast<std::size_t>(tw) * th, 0);
  MarkTiles(now, dirty, tw);
  std::vector<Rect> rects = JoinTiles(tiles_, tw, th, now.width, now.height);
  // Past kMaxRects, one rect around them all is sent; it also covers unchanged pixels, but keeps
  // each frame's rect list bounded.
  if (rects.size() > kMaxRects) rects = {BoundingBox(rects)};
  return rects;
}

}  // namespace host
