// Any datagram is a record of the catalogue's layout or is refused with a
// message that shows FlightGear's bytes escaped (no control byte, no broken
// UTF-8, cut when long); no crash, no other exception. An accepted record
// holds one finite number per field.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/link/flightgear_protocol.h"
#include "host/sim/fuzz/fuzz_checks.h"

namespace {

using fuzz_checks::Broken;

// True for text a terminal shows as text: UTF-8 without control bytes, C1
// controls, line separators or bidirectional overrides.
bool Printable(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return false;
    std::size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    const auto next = n > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xc2 && next < 0xa0) return false;  // U+0080..U+009F
    if (c == 0xe2 && n == 3 && (next == 0x80 || next == 0x81)) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (next == 0x80 && last >= 0xa8 && last <= 0xae) return false;  // U+2028..U+202E
      if (next == 0x81 && last >= 0xa6 && last <= 0xa9) return false;  // U+2066..U+2069
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const host::FlightGearLayout layout = host::MakeFlightGearLayout(host::Catalogue());
  static std::vector<double> values(layout.fields.size());
  static std::vector<unsigned char> present(layout.fields.size());
  const std::string record(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (!host::ParseFlightGearRecord(record, layout, values, present, &why)) {
    if (why.empty()) Broken("a refusal without a reason", record);
    if (!Printable(why)) Broken("a refusal that shows raw bytes", why);
    if (why.size() > 400) Broken("a refusal that is not cut", why);
    return 0;
  }
  for (double v : values)
    if (!std::isfinite(v)) Broken("a record accepted with a value that is not finite", record);
  return 0;
}
