// The checks of a module file's form on any bytes: each gives a rule or
// accepts, never reading outside the bytes, never stopping, never looping.
#include <cstdint>
#include <string_view>

#include "host/loading/module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)host::CheckElfFile(bytes, host::kElfX86_64);
  (void)host::CheckPeFile(bytes, host::kPeI386);
  return 0;
}
