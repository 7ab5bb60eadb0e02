// Any -set.xml is an aircraft's declarations or refused with a message that
// names its file; no crash, no other exception. The input is the set file
// of an aircraft in a scratch FG_ROOT, which may include itself, the
// instrumentation beside it, or what is not there.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "host/link/flightgear_aircraft.h"
#include "host/sim/fuzz/fuzz_checks.h"

namespace {

namespace fs = std::filesystem;
using fuzz_checks::Broken;

const fs::path& Root() {
  static const fs::path root = [] {
    const fs::path r =
        fs::temp_directory_path() / ("aircraft-fuzz-" + std::to_string(std::random_device()()));
    fs::create_directories(r / "Aircraft/f");
    fs::create_directories(r / "Aircraft/Generic");
    std::ofstream(r / "Aircraft/Generic/generic-instrumentation.xml")
        << "<PropertyList><altimeter><name>altimeter</name></altimeter></PropertyList>";
    std::ofstream(r / "Aircraft/f/instruments.xml")
        << "<PropertyList include=\"f-set.xml\"><nav><name>nav</name></nav></PropertyList>";
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path set = Root() / "Aircraft/f/f-set.xml";
  std::ofstream(set, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    host::ReadFlightGearAircraft(Root().string(), "f");
  } catch (const std::runtime_error& e) {
    const std::string why = e.what();
    if (why.find("FlightGear aircraft file ") != 0) Broken("a refusal that names no file", why);
  }
  return 0;
}
