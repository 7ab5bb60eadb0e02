// A small RGB canvas that the bitmap drawing program paints on and writes out
// as an uncompressed Windows bitmap, 24-bit or 8-bit with a palette.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// Operator< compares the packed 0xRRGGBB values, which lets Rgb key the palette map in Encode.
struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator<(const Rgb& o) const { return (r << 16 | g << 8 | b) < (o.r << 16 | o.g << 8 | o.b); }
};

class Canvas {
 public:
  Canvas(int width, int height, Rgb ground) : w_(width), h_(height), px_(width * height, ground) {}

  int width() const { return w_; }
  int height() const { return h_; }
  // Unlike Set, this does no bounds check, so x must lie in [0, width) and y in [0, height).
  Rgb at(int x, int y) const { return px_[y * w_ + x]; }

  void Set(int x, int y, Rgb c) {
    // Points off the canvas are dropped, so Fill and Outline may reach past the edges.
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[y * w_ + x] = c;
  }
  // Inclusive corners.
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    // A rectangle with x1 < x0 or y1 < y0 draws nothing.
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }
  // A one-pixel outline with inclusive corners.
  void Outline(int x0, int y0, int x1, int y1, Rgb c) {
    // Draws the top, bottom, left and right edges in that order; each corner pixel is set twice
    // with the same colour.
    Fill(x0, y0, x1, y0, c);
    Fill(x0, y1, x1, y1, c);
    Fill(x0, y0, x0, y1, c);
    Fill(x1, y0, x1, y1, c);
  }

  // The bitmap as a file: 14-byte file header, info header, palette, rows
  // bottom-up, each padded to 4 bytes.
  std::vector<std::uint8_t> Encode(int bits_per_pixel) const {
    std::vector<Rgb> palette;
    std::map<Rgb, int> index;
    // Palette indices follow the first appearance of each colour in row-major order from the
    // top-left pixel, so the same picture always gives the same palette.
    if (bits_per_pixel == 8) {
      for (const Rgb& c : px_)
        if (index.emplace(c, static_cast<int>(palette.size())).second) palette.push_back(c);
      if (palette.size() > 256) throw std::runtime_error("more than 256 colours in an 8-bit bitmap");
    } else if (bits_per_pixel != 24) {
      throw std::runtime_error("only 8 and 24 bits per pixel");
    }
    // Row bytes are rounded up to a multiple of 4: a width of 5 at 24 bits gives 15 bytes, padded
    // to 16, and at 8 bits gives 5 bytes, padded to 8.
    const int row = ((w_ * bits_per_pixel / 8) + 3) & ~3;
    const std::uint32_t palette_bytes = static_cast<std::uint32_t>(palette.size() * 4);
    // Pixel data follows the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry; a 24-bit bitmap has no palette, so its offset is 54.
    const std::uint32_t offset = 14 + 40 + palette_bytes;
    const std::uint32_t size = offset + static_cast<std::uint32_t>(row * h_);
    std::vector<std::uint8_t> out;
    // All header fields are little-endian.
    auto u16 = [&](std::uint32_t v) {
      out.push_back(v & 0xFF);
      out.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(size);
    u32(0);
    u32(offset);
    u32(40);
    u32(static_cast<std::uint32_t>(w_));
    // A positive height marks the rows as stored bottom-up, which matches the row loop below.
    u32(static_cast<std::uint32_t>(h_));
    u16(1);
    u16(static_cast<std::uint32_t>(bits_per_pixel));
    u32(0);  // uncompressed
    u32(static_cast<std::uint32_t>(row * h_));
    // 2835 pixels per metre is about 72 dpi.
    u32(2835);
    u32(2835);
    u32(static_cast<std::uint32_t>(palette.size()));
    u32(0);
    // Each palette entry is written as blue, green, red, then a zero byte.
    for (const Rgb& c : palette) {
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
      out.push_back(0);
    }
    for (int y = h_ - 1; y >= 0; --y) {
      std::size_t start = out.size();
      for (int x = 0; x < w_; ++x) {
        const Rgb& c = at(x, y);
        if (bits_per_pixel == 8) {
          // Every pixel colour was inserted into index above, so this lookup never adds an entry.
          out.push_back(static_cast<std::uint8_t>(index[c]));
        } else {
          out.push_back(c.b);
          out.push_back(c.g);
          out.push_back(c.r);
        }
      }
      while (out.size() - start < static_cast<std::size_t>(row)) out.push_back(0);
    }
    return out;
  }

  void Write(const std::string& path, int bits_per_pixel) const {
    std::vector<std::uint8_t> bytes = Encode(bits_per_pixel);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even when fwrite wrote short, and a failing close also counts as a failed
    // write.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw std::runtime_error("cannot write " + path);
  }

 private:
  int w_, h_;
  std::vector<Rgb> px_;
};

}  // namespace tools
