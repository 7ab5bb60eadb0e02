/*
 * Turns a text into a QR code with libqrencode and draws it with half-block characters.
 * TerminalQrCode copies the encoder's modules into a grid of bools. DrawQrCode then frames that
 * grid with a quiet zone and packs two module rows into each line of text.
 */
#include "host/cli/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace host::cli {

std::vector<std::string> DrawQrCode(const std::vector<std::vector<bool>>& dark, bool ansi) {
  constexpr int kQuiet = 4;
  const int n = static_cast<int>(dark.size());
  auto light = [&](int row, int col) {
    row -= kQuiet;
    col -= kQuiet;
    // Anything outside the grid, including the quiet zone and the short rows of an uneven grid,
    // counts as light.
    return row < 0 || col < 0 || row >= n || col >= static_cast<int>(dark[row].size()) || !dark[row][col];
  };
  // A 21-module code gives a side of 29, drawn as 15 lines. The last line has no row below it, so
  // its lower half is drawn dark.
  const int side = n + 2 * kQuiet;
  std::vector<std::string> lines;
  for (int row = 0; row < side; row += 2) {
    std::string line = ansi ? "\x1b[40;97m" : "";
    for (int col = 0; col < side; ++col) {
      const bool top = light(row, col), bottom = row + 1 < side ? light(row + 1, col) : false;
      // Both modules light gives a full block, only the top light gives an upper half block, only
      // the bottom light gives a lower half block, and both dark gives a space.
      line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    if (ansi) line += "\x1b[0m";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> TerminalQrCode(std::string_view text, bool ansi) {
  const std::string s(text);
  // Version 0 asks for the smallest version that holds the text, with the lowest error correction.
  // The unique_ptr frees the code on every return.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(s.c_str(), 0, QR_ECLEVEL_L),
                                                       QRcode_free);
  if (!code) return {};
  std::vector<std::vector<bool>> dark(static_cast<std::size_t>(code->width));
  for (int row = 0; row < code->width; ++row)
    for (int col = 0; col < code->width; ++col) dark[row].push_back(code->data[row * code->width + col] & 1);
  return DrawQrCode(dark, ansi);
}

}  // namespace host::cli
