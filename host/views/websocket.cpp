/*
 * Serves the WebSocket handshake and framing for the web view's stream. CheckWebSocketUpgrade
 * checks a request head and derives the accept value by hashing the key with a fixed GUID through
 * Sha1, then encoding the digest with Base64. AppendWebSocketFrame writes unmasked server frames
 * with the shortest length form. ParseClientFrame reads one masked browser frame from the front of
 * a buffer and reports it as incomplete, refused or a frame with its total length, so the caller
 * can drop those bytes and call again. The functions keep no state between calls.
 */
#include "host/views/websocket.h"

#include <cstring>

namespace host {
namespace {

constexpr std::string_view kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::uint32_t Rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A key is 16 bytes in base64: 22 characters and "==".
bool IsHandshakeKey(std::string_view key) {
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (std::size_t i = 0; i < 22; ++i)
    if (Base64Value(key[i]) < 0) return false;
  // 16 bytes are 128 bits and 22 characters hold 132, so the 22nd character carries only 2 data
  // bits in its top and its low 4 bits must be zero: 'Q' (16) passes, 'R' (17) fails.
  return (Base64Value(key[21]) & 0xF) == 0;  // the last character carries 2 bits
}

bool ListHas(std::string_view list, std::string_view word) {
  // The list is lowercased once so the token compare ignores case; `word` must already be
  // lowercase, so "keep-alive, Upgrade" matches "upgrade".
  const std::string lower = LowerAscii(list);
  std::string_view rest = lower;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == word) return true;
    // npos means this item was the last one.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view data) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const unsigned char*>(m.data() + block + 4 * i);
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
      e = d, d = c, c = Rotl(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::array<std::uint8_t, 20> out{};
  // Each state word is written big-endian, most significant byte first.
  for (int i = 0; i < 20; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

std::string Base64(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 3; ++j) v = (v << 8) | (j < n ? static_cast<unsigned char>(data[i + j]) : 0u);
    // n input bytes give n + 1 characters and the rest '='. A 20-byte digest is six full groups
    // plus one of 2 bytes, giving 3 characters and one '=': 28 in all.
    for (std::size_t j = 0; j < 4; ++j) out.push_back(j <= n ? kAlphabet[(v >> (18 - 6 * j)) & 0x3F] : '=');
  }
  return out;
}

std::variant<std::string, Refusal> CheckWebSocketUpgrade(const RequestHead& head) {
  if (head.method != "GET") return Refusal{405, "the stream is opened with GET"};
  const auto upgrade = head.Value("Upgrade");
  const auto connection = head.Value("Connection");
  if (!upgrade || LowerAscii(*upgrade) != "websocket" || !connection || !ListHas(*connection, "upgrade"))
    return Refusal{426, "the stream is a WebSocket: ask for the upgrade"};
  const auto version = head.Value("Sec-WebSocket-Version");
  if (!version || *version != "13") return Refusal{426, "only WebSocket version 13 is spoken here"};
  // All values are taken, so a repeated key header is refused instead of one being picked.
  const std::vector<std::string_view> keys = head.Values("Sec-WebSocket-Key");
  if (keys.size() != 1 || !IsHandshakeKey(keys[0]))
    return Refusal{400, "Sec-WebSocket-Key must be 16 bytes in base64"};
  const auto digest = Sha1(std::string(keys[0]) + std::string(kHandshakeGuid));
  return Base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void AppendWebSocketFrame(std::string* out, WebSocketOpcode opcode, std::string_view payload) {
  // 0x80 sets FIN, since every frame sent is whole. The second byte never sets the mask bit.
  out->push_back(static_cast<char>(0x80 | opcode));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    out->push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out->push_back(static_cast<char>(126));
    out->push_back(static_cast<char>(n >> 8));
    out->push_back(static_cast<char>(n & 0xFF));
  } else {
    out->push_back(static_cast<char>(127));
    for (int i = 7; i >= 0; --i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  out->append(payload);
}

ClientFrame ParseClientFrame(std::string_view received, std::size_t max_payload) {
  ClientFrame f;
  auto refuse = [&] {
    f.state = ClientFrame::kRefused;
    return f;
  };
  // Fewer than 2 bytes gives kIncomplete, and the caller waits for more.
  if (received.size() < 2) return f;
  const auto* b = reinterpret_cast<const unsigned char*>(received.data());
  f.fin = (b[0] & 0x80) != 0;
  f.opcode = b[0] & 0x0F;
  if (b[0] & 0x70) return refuse();     // no extension was agreed
  if (!(b[1] & 0x80)) return refuse();  // a browser masks every frame
  const bool control = (f.opcode & 0x8) != 0;
  // Opcodes 3 to 7 and 0xB to 0xF are refused.
  if (f.opcode > kWsBinary && f.opcode != kWsClose && f.opcode != kWsPing && f.opcode != kWsPong)
    return refuse();
  std::uint64_t n = b[1] & 0x7F;
  std::size_t at = 2;
  // This is checked on the 7-bit length before any extended length is read, so a control frame
  // announcing 126 or 127 is refused.
  if (control && (n > 125 || !f.fin)) return refuse();
  if (n == 126) {
    if (received.size() < 4) return f;
    n = (std::uint64_t{b[2]} << 8) | b[3];
    at = 4;
  } else if (n == 127) {
    if (received.size() < 10) return f;
    n = 0;
    for (int i = 0; i < 8; ++i) n = (n << 8) | b[2 + i];
    at = 10;
  }
  // Checked before waiting for the payload, so an oversized frame is refused as soon as its header
  // arrives instead of being buffered.
  if (n > max_payload) return refuse();
  // The 4-byte mask sits between the length and the payload.
  if (received.size() < at + 4 + n) return f;
  const unsigned char* mask = b + at;
  at += 4;
  f.payload.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < n; ++i) f.payload[i] = static_cast<char>(b[at + i] ^ mask[i % 4]);
  // Counts header, mask and payload: a 5-byte payload with a short length gives 2 + 4 + 5 = 11.
  f.length = at + static_cast<std::size_t>(n);
  f.state = ClientFrame::kFrame;
  return f;
}

}  // namespace host
