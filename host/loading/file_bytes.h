// Reading a module file's bytes for its checks: little-endian fields, ranges
// that cannot overflow, and the numbers the refusals name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace host::file_bytes {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Little-endian reads; the caller has checked that the bytes are there.
inline u64 Le(std::string_view b, u64 at, int n) {
  u64 v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<u8>(b[at + static_cast<u64>(i)]);
  return v;
}
inline u16 Le16(std::string_view b, u64 at) { return static_cast<u16>(Le(b, at, 2)); }
inline u32 Le32(std::string_view b, u64 at) { return static_cast<u32>(Le(b, at, 4)); }
inline u64 Le64(std::string_view b, u64 at) { return Le(b, at, 8); }

// [at, at + n) inside [0, size), without overflow.
inline bool Fits(u64 at, u64 n, u64 size) { return at <= size && n <= size - at; }
inline bool PowerOfTwo(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

inline std::string Hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}
inline std::string N(u64 v) { return std::to_string(v); }

}  // namespace host::file_bytes
