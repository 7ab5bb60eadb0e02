// Checks of a module file's own form, made on its bytes before the system's
// loader maps it. The loader trusts the file: a segment that reaches past the
// end of a truncated file is mapped all the same and faults when touched, and
// a dynamic table that points outside the image is read wherever it points.
// So every table the loader reads while opening the library must lie inside
// the file and the image, and every routine it calls must be code.
//
// Pure functions of the bytes. The ELF checks read the records by the names
// of the platform's <elf.h>, and so are built where it has one
// (posix/elf_file.cpp); the PE checks are built, and both are fuzzed, on
// Linux too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The ELF machine a host loads, with the relocation types its loader takes.
struct ElfTarget {
  std::uint16_t machine;
  const char* machine_name;
  std::uint32_t relative, irelative, absolute64;  // the types whose targets are checked
  const std::uint32_t* types;                     // every type taken
  int type_count;
};
extern const ElfTarget kElfX86_64;

// The broken rule of a 64-bit little-endian ELF shared object held whole in
// `file`, or an empty string when the loader may open it. Where the platform
// has <elf.h> only.
std::string CheckElfFile(std::string_view file, const ElfTarget& target);

// The PE machine a host loads.
struct PeTarget {
  std::uint16_t machine;
  const char* machine_name;
};
inline constexpr PeTarget kPeI386{0x14C, "i386"};

// The broken rule of a 32-bit PE DLL held whole in `file`: headers, section
// table and data directories inside the file and the image, each section's
// raw data inside the file. Empty when the loader may open it.
std::string CheckPeFile(std::string_view file, const PeTarget& target);

}  // namespace host
