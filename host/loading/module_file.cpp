/*
 * Checks a 32-bit PE DLL's bytes before the system's loader maps it, returning the first broken
 * rule as text or an empty string. CheckPeFile follows the MZ header's pointer to the PE signature
 * and file header, then the optional header, the section table and the data directories. Each
 * range is tested with Fits before its fields are read. Sections walks the table once the table
 * itself is known to lie inside the file and the headers.
 */
#include "host/loading/module_file.h"

#include <algorithm>
#include <cstring>

#include "host/loading/file_bytes.h"

namespace host {

namespace {

using file_bytes::Fits;
using file_bytes::Hex;
using file_bytes::Le16;
using file_bytes::Le32;
using file_bytes::N;
using file_bytes::PowerOfTwo;
using file_bytes::u16;
using file_bytes::u64;
using file_bytes::u8;

// Reads up to 8 name bytes and stops at the first NUL, since an 8-byte name has no terminator.
// Unprintable bytes become '?' so the refusal text stays printable.
std::string SectionName(std::string_view f, u64 at) {
  std::string name(f.substr(at, 8));
  name.resize(std::strlen(name.c_str()));
  for (char& c : name)
    if (static_cast<u8>(c) < 0x20 || static_cast<u8>(c) > 0x7E) c = '?';
  return name;
}

// The section table's `count` entries at `table`: each section's raw data
// inside the file, the sections in order, aligned and inside the image.
std::string Sections(std::string_view f, u64 table, u64 count, u64 section_alignment, u64 image_size) {
  const u64 size = f.size();
  // The end of the previous section in the image, so each section must start at or after it and
  // none may overlap.
  u64 next_rva = 0;
  for (u64 i = 0; i < count; ++i) {
    const u64 s = table + i * 40;
    const std::string name = "section " + N(i + 1) + " (" + SectionName(f, s) + ")";
    const u64 virtual_size = Le32(f, s + 8), rva = Le32(f, s + 12);
    const u64 raw_size = Le32(f, s + 16), raw_at = Le32(f, s + 20);
    // A section with no raw data holds nothing in the file, so only nonzero raw sizes must fit.
    if (raw_size > 0 && !Fits(raw_at, raw_size, size))
      return name + " ends at byte " + N(raw_at + raw_size) + ", past the end of the file (" + N(size) +
             " bytes)";
    // section_alignment was checked to be a nonzero power of two, so the modulo cannot divide by
    // zero.
    if (rva < next_rva || rva % section_alignment)
      return name + " is out of order or not aligned in the image";
    // Example: rva 0x1000, virtual 0x1800, raw 0x2000 gives a span of 0x2000, so the next section
    // may start no earlier than 0x3000.
    const u64 span = std::max(virtual_size, raw_size);
    if (!Fits(rva, span, image_size)) return name + " lies past SizeOfImage";
    next_rva = rva + span;
  }
  return "";
}

}  // namespace

std::string CheckPeFile(std::string_view f, const PeTarget& target) {
  const u64 size = f.size();
  if (size < 64 || f[0] != 'M' || f[1] != 'Z') return "not a Windows executable (no MZ header)";
  const u64 pe = Le32(f, 0x3C);
  // 24 bytes are the 4-byte signature plus the 20-byte file header.
  if (!Fits(pe, 24, size))
    return "PE header at byte " + N(pe) + " lies past the end of the file (" + N(size) + " bytes)";
  if (f.substr(pe, 4) != std::string_view("PE\0\0", 4)) return "no PE signature at byte " + N(pe);
  const u16 machine = Le16(f, pe + 4);
  if (machine != target.machine)
    return "built for machine " + Hex(machine) + ", not " + target.machine_name + " (" + Hex(target.machine) +
           ")";
  const u64 sections = Le16(f, pe + 6), optional_size = Le16(f, pe + 20);
  const u16 characteristics = Le16(f, pe + 22);
  if (!(characteristics & 0x0002)) return "not marked an executable image";
  if (!(characteristics & 0x2000)) return "not a DLL";
  const u64 opt = pe + 24;
  // 96 bytes is the fixed part of a PE32 optional header that comes before the data directories.
  if (optional_size < 96 || !Fits(opt, optional_size, size))
    return "the optional header (" + N(optional_size) +
           " bytes) runs past the end of the file or is too short";
  if (u16 magic = Le16(f, opt); magic != 0x10B)
    return "optional header magic " + Hex(magic) + ", not PE32 (0x10B)";
  const u64 section_alignment = Le32(f, opt + 32), file_alignment = Le32(f, opt + 36);
  const u64 image_size = Le32(f, opt + 56), headers_size = Le32(f, opt + 60);
  const u64 directories = Le32(f, opt + 92);
  if (!PowerOfTwo(file_alignment) || file_alignment < 512 || file_alignment > 65536)
    return "FileAlignment " + N(file_alignment) + " is not a power of two from 512 to 65536";
  if (!PowerOfTwo(section_alignment) || section_alignment < file_alignment)
    return "SectionAlignment " + N(section_alignment) + " is not a power of two of at least FileAlignment";
  if (headers_size > size)
    return "headers (" + N(headers_size) + " bytes) run past the end of the file (" + N(size) + " bytes)";
  if (headers_size > image_size) return "headers lie past SizeOfImage";
  // Each directory takes 8 bytes, so 16 directories need 96 + 128 = 224 optional-header bytes.
  if (directories > 16 || 96 + directories * 8 > optional_size)
    return "more data directories than the optional header holds";
  if (sections == 0) return "no sections";
  if (sections > 96) return N(sections) + " sections (at most 96)";
  const u64 table = opt + optional_size;
  // At most 96 sections of 40 bytes each, so the sum cannot overflow.
  if (!Fits(table, sections * 40, size) || table + sections * 40 > headers_size)
    return "the section table runs past the headers or the end of the file";
  if (std::string e = Sections(f, table, sections, section_alignment, image_size); !e.empty()) return e;
  for (u64 d = 0; d < directories; ++d) {
    const u64 rva = Le32(f, opt + 96 + d * 8), dir_size = Le32(f, opt + 100 + d * 8);
    if (d == 4) continue;  // the certificate table is a file offset, and the loader does not read it
    if (dir_size != 0 && !Fits(rva, dir_size, image_size))
      return "data directory " + N(d) + " lies outside the image";
  }
  return "";
}

}  // namespace host
