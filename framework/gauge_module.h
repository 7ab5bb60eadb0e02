// What every gauge module is built from besides its own records: the way to
// the host's ServiceTable, the seven gauge routines, and the small helpers that
// readout callbacks share. Header-only so that each module carries its own
// copy; nothing here allocates.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// Raise an event with a signed value as the 32-bit word the host receives.
inline void RaiseEvent(std::uint32_t event_id, std::int32_t value) {
  Host().raise_event(event_id, static_cast<std::uint32_t>(value));
}

}  // namespace gauge
