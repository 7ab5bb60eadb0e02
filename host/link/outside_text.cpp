#include "host/link/outside_text.h"

#include <cstdint>
#include <cstdio>

namespace host {
namespace {

// The length of the well-formed UTF-8 character at the start of `s` (2 to 4
// bytes, no overlong form, no surrogate, at most U+10FFFF); 0 for none.
std::size_t Utf8Length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's bounds
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return n;
}

// Whether a terminal acts on the code point rather than showing it: the C1
// controls (U+0080..U+009F, CSI among them), the line and paragraph
// separators, and the marks, embeddings, overrides and isolates that
// reorder the text around them.
bool ActsOnTerminal(std::string_view character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  std::uint32_t cp = 0;
  if (character.size() == 2) {
    cp = (byte(0) & 0x1fu) << 6 | (byte(1) & 0x3fu);
  } else if (character.size() == 3) {
    cp = (byte(0) & 0x0fu) << 12 | (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu);
  } else {
    return false;  // nothing of the kind above U+FFFF
  }
  return (cp >= 0x80 && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
         (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string Escaped(std::string_view bytes, std::size_t limit) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (characters == limit) {
      out += "…";
      break;
    }
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? Utf8Length(bytes.substr(i)) : 0;
               n > 0 && !ActsOnTerminal(bytes.substr(i, n))) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
      ++i;
    }
    ++characters;
  }
  return out;
}

}  // namespace host
