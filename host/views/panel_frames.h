// Frames of the panel for the web view, made only from what changed.
//
// PanelChanges (simulation thread) compares what each gauge would draw —
// every element's position, text, colours and icon image — with the last
// look, without allocating, and says which gauges changed. Only those are
// painted again.
//
// FrameEncoder (server thread) keeps the picture its viewers have, finds the
// 16 x 16 tiles of a new picture that differ from it, and packs them into
// one PNG (the tiles stacked into an atlas, so the browser decodes one small
// image per frame whatever changed) with their places on the panel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/sim/panel_host.h"

namespace host {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

class PanelChanges {
 public:
  // Takes the panel's shape; the next Look reports every gauge changed.
  void Reset(const PanelHost& host);
  // Marks in `changed` (one entry per gauge, kept by the caller) the gauges
  // whose drawn state differs from the last look; true if any does.
  // Called after every update while someone watches: no allocation.
  bool Look(const PanelHost& host, std::vector<char>& changed);

 private:
  struct Seen {
    std::int32_t x = 0, y = 0, kind = -1, image = -1;
    std::uint32_t fore = 0, back = 0;
    char text[kTextCapacity] = {};
  };
  std::vector<Seen> seen_;
  std::vector<std::size_t> first_;  // per gauge: its first entry in seen_
  std::vector<char> alive_;
  bool fresh_ = true;
};

// A picture in cairo's RGB24 layout: one 32-bit word per pixel, 0x00RRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> words;
  void Resize(int w, int h) {
    width = w;
    height = h;
    words.assign(static_cast<std::size_t>(w) * h, 0);
  }
  // Copies the rect from a surface's rows (stride in bytes).
  void CopyFrom(const unsigned char* data, int stride, const Rect& r);
  // Copies `r` of this picture from `other`, where it lies at (r.x + dx,
  // r.y + dy): a part of a larger picture.
  void CopyFrom(const Pixels& other, const Rect& r, int dx = 0, int dy = 0);
};

// PNG of an RGB picture (8 bits a channel), deflated at zlib's fastest level
// with the Sub filter: a few hundred microseconds for the changed tiles of a
// frame where cairo's encoder (libpng's defaults) took 15-19 ms for the
// whole panel.
class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  // The rects of `from`, stacked top to bottom in one picture as wide as the
  // widest.
  std::string EncodeAtlas(const Pixels& from, const std::vector<Rect>& rects);

 private:
  struct Stream;
  std::unique_ptr<Stream> z_;
  std::vector<unsigned char> raw_;
};

class FrameEncoder {
 public:
  // The tiles of `now` within `dirty` that differ from the picture the
  // viewers have, as rects; the viewers' picture becomes `now` there. A
  // size change or `whole` gives the whole panel.
  std::vector<Rect> Changes(const Pixels& now, const std::vector<Rect>& dirty, bool whole);
  // The viewers' picture.
  const Pixels& shown() const { return shown_; }

  static constexpr int kTile = 16;
  static constexpr std::size_t kMaxRects = 48;  // more are sent as their bounding box

 private:
  // Marks the tiles within `dirty` where `now` differs from the viewers'
  // picture (`tw` tiles a row), and copies them into it.
  void MarkTiles(const Pixels& now, const std::vector<Rect>& dirty, int tw);

  Pixels shown_;
  std::vector<char> tiles_;
};

}  // namespace host
