// What every gauge module is built from besides its own records: the way to
// the host's ServiceTable, the seven gauge routines, and the small helpers that
// readout callbacks share. Header-only so that each module carries its own
// copy; nothing here allocates.
#pragma once

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "framework/gauge_records.h"
#include "framework/service_table.h"

#if defined(_WIN32)
#define GAUGE_EXPORT __declspec(dllexport)
#else
#define GAUGE_EXPORT __attribute__((visibility("default")))
#endif

// Each module defines its own ImportTable; the host fills pair 0x0F.
extern "C" GAUGE_EXPORT ImportPair ImportTable[];

namespace gauge {

// The host's service table, read from the import pair afresh on every call so
// that no copy of the reference outlives what the host wrote.
inline const ServiceTable& Host() {
  const ImportPair* pair = ImportTable;
  while (pair->import_id != kImportServiceTable) ++pair;
  return *static_cast<const ServiceTable*>(pair->table);
}

// The seven routines of one gauge, each forwarding to its single service call
// with the first element of that gauge's own root list.
template <ElementList Root>
struct GaugeRoutines {
  static std::int32_t GAUGE_CALL Query() { return Host().element_list_query(Root[0]); }
  static std::int32_t GAUGE_CALL Install(std::uint32_t word) {
    return Host().element_list_install(Root[0], word);
  }
  static std::int32_t GAUGE_CALL Initialize() { return Host().element_list_initialize(Root[0]); }
  static std::int32_t GAUGE_CALL Update() { return Host().element_list_update(Root[0]); }
  static std::int32_t GAUGE_CALL Generate(std::uint32_t word) {
    return Host().element_list_generate(Root[0], word);
  }
  static std::int32_t GAUGE_CALL Draw() { return Host().element_list_plot(Root[0]); }
  static std::int32_t GAUGE_CALL Kill() { return Host().element_list_kill(Root[0]); }
};

// Fields 3 to 10 of a GaugeHeader: the root list and its seven routines.
#define GAUGE_ROOT_AND_ROUTINES(root)                                                 \
  root, ::gauge::GaugeRoutines<root>::Query, ::gauge::GaugeRoutines<root>::Install,   \
      ::gauge::GaugeRoutines<root>::Initialize, ::gauge::GaugeRoutines<root>::Update, \
      ::gauge::GaugeRoutines<root>::Generate, ::gauge::GaugeRoutines<root>::Draw,     \
      ::gauge::GaugeRoutines<root>::Kill

// Float64 to int32, toward zero. Defined for every input: NaN gives 0 and
// values beyond the int32 range saturate at its ends.
constexpr std::int32_t TruncateToInt32(double x) {
  if (x != x) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(x);
}

// How the readouts of a module look; every string element of a module is
// built from one of these, so the modules differ only where their faces do.
struct TextStyle {
  std::int32_t box_width, box_height;      // face pixels
  std::uint32_t fore_colour, back_colour;  // 0x00BBGGRR
  const char* font_face;
  std::int32_t font_weight;
  std::int32_t max_length;
};
// Green figures on black in the small windows of `nav`, `us` and `kt`.
inline constexpr TextStyle kCourierReadout{44, 11, 0x0000FF00, 0x00000000, "Courier New", 400, 5};
// Dark figures on the autopilot's green-yellow display.
inline constexpr TextStyle kQuartzReadout{420, 60, 0x00202020, 0x0000B69A, "Quartz", 900, 15};

// A string element in `style` at (x, y) of `owner`'s face; slots, next_list
// and the version-800 words are the caller's to fill.
constexpr StringElement TextReadout(const TextStyle& style, GaugeHeader* owner, std::int32_t x,
                                    std::int32_t y, StringCallback callback) {
  StringElement e{};
  e.base.kind = kStringElementKind;
  e.base.resource_id = -1;
  e.base.position_x = x;
  e.base.position_y = y;
  e.base.gauge = owner;
  e.base.image_flags = kImageErase | kImageBright;
  e.box_width = style.box_width;
  e.box_height = style.box_height;
  e.fore_colour = style.fore_colour;
  e.back_colour = style.back_colour;
  e.highlight_colour = 0x005C5C5C;
  for (std::size_t i = 0; style.font_face[i] && i + 1 < sizeof e.font_face; ++i)
    e.font_face[i] = style.font_face[i];
  e.font_weight = style.font_weight;
  e.font_charset = 1;
  e.text_format = kTextCentredSingleLine;
  e.max_length = style.max_length;
  e.callback = callback;
  return e;
}

// A readout's own formatting buffer. Texts that would not fit are cut, so
// no text is ever longer than kScratchSize - 1 characters.
constexpr int kScratchSize = 32;

inline void CopyText(StringElement* element, const char* text) {
  std::size_t n = std::strlen(text);
  std::memcpy(element->text, text, n + 1);
}

// Integers only: C's printf does no floating-point arithmetic for them.
// Fractions go through FormatFixed and WriteFixed.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void
WriteText(StringElement* element, const char* format, ...) {
  char scratch[kScratchSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  CopyText(element, scratch);
}

// `length` characters at `text`, right-aligned in `width` with spaces and
// appended at `out`, cut as snprintf cuts to fit `capacity` with the
// terminating zero (capacity > 0). Returns where the text now ends.
inline char* AppendRight(char* out, std::size_t capacity, const char* text, std::size_t length, int width) {
  std::size_t n = 0;
  for (std::size_t pad = width > 0 ? static_cast<std::size_t>(width) : 0; pad > length && n + 1 < capacity;
       --pad)
    out[n++] = ' ';
  for (std::size_t i = 0; i < length && n + 1 < capacity; ++i) out[n++] = text[i];
  out[n] = '\0';
  return out + n;
}

// `x` as C's "%<width>.<precision>f" prints it (exact ties to even, "-0.00"
// for a small negative, "nan" and "inf" with their signs), appended as
// AppendRight appends. The digits are {fmt}'s, compiled into the module
// (header-only) with its SSE2 flags, so that none comes from the x87 unit:
// mingw's printf, and libstdc++'s std::to_chars as Debian builds it for
// i686, make theirs with x87 arithmetic, and at the 24-bit precision
// Direct3D 9 leaves on the simulator's thread print 49.28 for 49.27499999.
inline char* AppendFixed(char* out, std::size_t capacity, double x, int width, int precision) {
  char digits[330];  // DBL_MAX has 309 figures before the point
  const auto r = fmt::format_to_n(digits, sizeof digits, "{:.{}f}", x, precision);
  const std::size_t length = r.size < sizeof digits ? r.size : sizeof digits;
  return AppendRight(out, capacity, digits, length, width);
}

// `value` as "%<width>d" prints it, appended as AppendRight appends.
inline char* AppendInt(char* out, std::size_t capacity, std::int32_t value, int width) {
  char digits[12];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  return AppendRight(out, capacity, digits, static_cast<std::size_t>(r.ptr - digits), width);
}

// A readout of `x` as "%<width>.<precision>f" then `suffix` print it.
inline void WriteFixed(StringElement* element, double x, int width, int precision, const char* suffix = "") {
  char scratch[kScratchSize];
  char* end = AppendFixed(scratch, sizeof scratch, x, width, precision);
  AppendRight(end, sizeof scratch - static_cast<std::size_t>(end - scratch), suffix, std::strlen(suffix), 0);
  CopyText(element, scratch);
}

// Raise an event with a signed value as the 32-bit word the host receives.
inline void RaiseEvent(std::uint32_t event_id, std::int32_t value) {
  Host().raise_event(event_id, static_cast<std::uint32_t>(value));
}

}  // namespace gauge
