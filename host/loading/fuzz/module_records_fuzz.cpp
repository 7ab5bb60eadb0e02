// The record checks on a module laid out by the fuzzer: the bytes become the
// module's memory, exactly that long (AddressSanitizer stops any read past
// it), with the Linkage record at its start. The checks must refuse or accept
// them without reading outside, and what they accept the loader can walk.
//
// Input: byte 0, the ImportTable's place in 8-byte words; byte 1, a count R;
// R little-endian 16-bit places, in 4-byte steps (records are packed on 4-byte
// boundaries), of pointers to relocate: the pointer's low 32 bits, when less
// than the module's length, become the address of that offset, as the
// system's loader sets a module's pointers; then the module.
// Bitmap n is the module's bytes from offset n on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/loading/module_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t imports_word = data[0], relocations = data[1];
  if (size < 2 + 2 * relocations) return 0;
  const std::uint8_t* slots = data + 2;
  const std::size_t length = size - 2 - 2 * relocations;
  // Heap memory of exactly the module's length, aligned as a loaded one.
  std::unique_ptr<unsigned char[]> module(new unsigned char[length]);
  if (length) std::memcpy(module.get(), slots + 2 * relocations, length);
  const auto base = reinterpret_cast<std::uintptr_t>(module.get());
  for (std::size_t r = 0; r < relocations; ++r) {
    const std::size_t at = 4 * (slots[2 * r] | std::size_t{slots[2 * r + 1]} << 8);
    if (at + 8 > length) continue;
    std::uint32_t offset;
    std::memcpy(&offset, module.get() + at, 4);
    if (offset >= length) continue;
    const std::uintptr_t address = base + offset;
    std::memcpy(module.get() + at, &address, 8);
  }
  const host::BitmapLookup bitmaps = [&](std::int32_t id, std::uint32_t* bytes) -> const unsigned char* {
    if (id < 0 || static_cast<std::size_t>(id) >= length) return nullptr;
    *bytes = static_cast<std::uint32_t>(length - static_cast<std::size_t>(id));
    return module.get() + id;
  };
  const auto* linkage = reinterpret_cast<const LinkageHead*>(module.get());
  const auto* imports = reinterpret_cast<const ImportPair*>(module.get() + 8 * imports_word);
  const std::string why =
      host::CheckModule(linkage, imports, bitmaps, host::ObjectMemory::Covering(module.get(), length));
  if (why.empty() && host::GaugesOf(linkage).empty()) {
    std::fprintf(stderr, "a module without gauges was accepted\n");
    std::abort();
  }
  return 0;
}
