#include "host/loading/module_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Little-endian reads; the caller has checked that the bytes are there.
u64 Le(std::string_view b, u64 at, int n) {
  u64 v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<u8>(b[at + static_cast<u64>(i)]);
  return v;
}
u16 Le16(std::string_view b, u64 at) { return static_cast<u16>(Le(b, at, 2)); }
u32 Le32(std::string_view b, u64 at) { return static_cast<u32>(Le(b, at, 4)); }
u64 Le64(std::string_view b, u64 at) { return Le(b, at, 8); }

// [at, at + n) inside [0, size), without overflow.
bool Fits(u64 at, u64 n, u64 size) { return at <= size && n <= size - at; }
bool PowerOfTwo(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

std::string Hex(u64 v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}
std::string N(u64 v) { return std::to_string(v); }

// ---- ELF --------------------------------------------------------------------

constexpr u64 kEhdrSize = 64, kPhdrSize = 56, kDynSize = 16, kSymSize = 24, kRelaSize = 24;
constexpr u32 kPtLoad = 1, kPtDynamic = 2, kPtInterp = 3, kPtNote = 4, kPtPhdr = 6, kPtTls = 7;
constexpr u32 kPtGnuEhFrame = 0x6474E550, kPtGnuRelro = 0x6474E552, kPtGnuProperty = 0x6474E553;
constexpr u32 kPfX = 1, kPfW = 2, kPfR = 4;
constexpr u64 kMaxImage = u64{1} << 30;  // no gauge module comes near a gigabyte

enum : std::int64_t {
  kDtNull = 0,
  kDtNeeded = 1,
  kDtPltRelSz = 2,
  kDtHash = 4,
  kDtStrTab = 5,
  kDtSymTab = 6,
  kDtRela = 7,
  kDtRelaSz = 8,
  kDtRelaEnt = 9,
  kDtStrSz = 10,
  kDtSymEnt = 11,
  kDtInit = 12,
  kDtFini = 13,
  kDtSoname = 14,
  kDtRpath = 15,
  kDtRel = 17,
  kDtPltRel = 20,
  kDtTextRel = 22,
  kDtJmpRel = 23,
  kDtInitArray = 25,
  kDtFiniArray = 26,
  kDtInitArraySz = 27,
  kDtFiniArraySz = 28,
  kDtRunpath = 29,
  kDtFlags = 30,
  kDtPreinitArray = 32,
  kDtPreinitArraySz = 33,
  kDtRelrSz = 35,
  kDtRelr = 36,
  kDtRelaCount = 0x6FFFFFF9,
  kDtGnuHash = 0x6FFFFEF5,
  kDtVerSym = 0x6FFFFFF0,
  kDtVerDef = 0x6FFFFFFC,
  kDtVerNeed = 0x6FFFFFFE,
  kDtAuxiliary = 0x7FFFFFFD,
  kDtFilter = 0x7FFFFFFF,
};
constexpr u64 kDfTextRel = 0x4;

const char* SegmentName(u32 type) {
  switch (type) {
    case kPtLoad:
      return "LOAD";
    case kPtDynamic:
      return "DYNAMIC";
    case kPtInterp:
      return "INTERP";
    case kPtNote:
      return "NOTE";
    case kPtPhdr:
      return "PHDR";
    case kPtTls:
      return "TLS";
    case kPtGnuEhFrame:
      return "GNU_EH_FRAME";
    case kPtGnuRelro:
      return "GNU_RELRO";
    case kPtGnuProperty:
      return "GNU_PROPERTY";
    default:
      return nullptr;
  }
}

struct Segment {
  u32 type, flags;
  u64 offset, vaddr, filesz, memsz, align;
};

class ElfChecker {
 public:
  ElfChecker(std::string_view file, const ElfTarget& target) : f_(file), size_(file.size()), t_(target) {}

  std::string Check() {
    if (std::string e = Header(); !e.empty()) return e;
    if (std::string e = Segments(); !e.empty()) return e;
    if (std::string e = Dynamic(); !e.empty()) return e;
    if (std::string e = Symbols(); !e.empty()) return e;
    if (std::string e = SymbolTable(); !e.empty()) return e;
    if (std::string e = Versions(); !e.empty()) return e;
    if (std::string e = Relocations(); !e.empty()) return e;
    return Startup();
  }

 private:
  std::string Header() {
    if (size_ < 4 || std::memcmp(f_.data(),
                                 "\x7F"
                                 "ELF",
                                 4) != 0)
      return "not an ELF file (no ELF magic number)";
    if (size_ < kEhdrSize) return "file ends inside the ELF header (" + N(size_) + " of 64 bytes)";
    if (f_[4] != 2) return "ELF class " + N(static_cast<u8>(f_[4])) + ", not 64-bit (2) as this host";
    if (f_[5] != 1) return "ELF data encoding " + N(static_cast<u8>(f_[5])) + ", not little-endian (1)";
    if (f_[6] != 1 || Le32(f_, 20) != 1) return "ELF version is not 1";
    if (u16 type = Le16(f_, 16); type != 3) return "ELF type " + N(type) + ", not a shared object (3)";
    if (u16 machine = Le16(f_, 18); machine != t_.machine)
      return "built for ELF machine " + N(machine) + ", not " + t_.machine_name + " (" + N(t_.machine) + ")";
    if (u16 e = Le16(f_, 54); e != kPhdrSize) return "program header entries of " + N(e) + " bytes, not 56";
    const u64 phoff = Le64(f_, 32), phnum = Le16(f_, 56);
    if (phnum == 0) return "no program headers";
    if (!Fits(phoff, phnum * kPhdrSize, size_))
      return "program headers (" + N(phnum) + " at byte " + N(phoff) + ") run past the end of the file (" +
             N(size_) + " bytes)";
    for (u64 i = 0; i < phnum; ++i) {
      const u64 at = phoff + i * kPhdrSize;
      segments_.push_back({Le32(f_, at), Le32(f_, at + 4), Le64(f_, at + 8), Le64(f_, at + 16),
                           Le64(f_, at + 32), Le64(f_, at + 40), Le64(f_, at + 48)});
    }
    return "";
  }

  static std::string Name(std::size_t i, const Segment& s) {
    const char* n = SegmentName(s.type);
    return "segment " + N(i) + " (" + (n ? n : Hex(s.type)) + ")";
  }

  std::string Segments() {
    const Segment* dynamic = nullptr;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const Segment& s = segments_[i];
      if (s.type == 0) continue;  // PT_NULL
      if (!Fits(s.offset, s.filesz, size_))
        return Name(i, s) + " ends at byte " + N(s.offset + s.filesz) + ", past the end of the file (" +
               N(size_) + " bytes)";
      if (s.type != kPtLoad) continue;
      if (s.filesz > s.memsz) return Name(i, s) + " holds more file bytes than memory";
      if (s.align > 1 && !PowerOfTwo(s.align))
        return Name(i, s) + ": alignment " + N(s.align) + " is not a power of two";
      if (s.memsz > kMaxImage || s.vaddr > kMaxImage) return Name(i, s) + " lies beyond the first gigabyte";
      if (!loads_.empty() && s.vaddr < loads_.back().vaddr + loads_.back().memsz)
        return Name(i, s) + " overlaps or precedes the loadable segment before it";
      loads_.push_back(s);
    }
    if (loads_.empty()) return "no loadable segment";
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const Segment& s = segments_[i];
      // The loader reads these in the mapped image.
      const bool read_in_memory = s.type == kPtDynamic || s.type == kPtNote || s.type == kPtPhdr ||
                                  s.type == kPtTls || s.type == kPtGnuEhFrame || s.type == kPtGnuRelro ||
                                  s.type == kPtGnuProperty;
      if (!read_in_memory || s.memsz == 0) continue;
      if (s.filesz > s.memsz) return Name(i, s) + " holds more file bytes than memory";
      // Of the thread-local block only the initial image is in the file; the
      // zeroed rest takes no room in the segment.
      if (!InImage(s.vaddr, s.type == kPtTls ? s.filesz : s.memsz))
        return Name(i, s) + " lies outside the loadable segments";
      if (s.type == kPtTls && s.align > 1 && !PowerOfTwo(s.align))
        return Name(i, s) + ": alignment " + N(s.align) + " is not a power of two";
      if (s.type == kPtDynamic) dynamic = &s;
    }
    if (!dynamic) return "no dynamic segment";
    if (!FileBytes(dynamic->vaddr, dynamic->filesz, &dynamic_at_))
      return "the dynamic segment does not lie in the file bytes of a loadable segment";
    dynamic_size_ = dynamic->filesz;
    return "";
  }

  // The loadable segment whose memory holds [addr, addr + n), or null.
  const Segment* LoadHolding(u64 addr, u64 n) const {
    for (const Segment& s : loads_)
      if (addr >= s.vaddr && Fits(addr - s.vaddr, n, s.memsz)) return &s;
    return nullptr;
  }
  bool InImage(u64 addr, u64 n) const { return LoadHolding(addr, n) != nullptr; }
  bool Code(u64 addr) const {
    const Segment* s = LoadHolding(addr, 1);
    return s && (s->flags & (kPfX | kPfR)) == (kPfX | kPfR);
  }
  bool Writable(u64 addr, u64 n) const {
    const Segment* s = LoadHolding(addr, n);
    return s && (text_relocations_ || (s->flags & kPfW));
  }
  // The file offset of [addr, addr + n) when all of it comes from the file.
  bool FileBytes(u64 addr, u64 n, u64* at) const {
    const Segment* s = LoadHolding(addr, n);
    if (!s || !Fits(addr - s->vaddr, n, s->filesz)) return false;
    *at = s->offset + (addr - s->vaddr);
    return true;
  }

  struct Table {
    bool present = false;
    u64 addr = 0, size = 0, at = 0;  // at: file offset
  };

  std::string Dynamic() {
    bool ended = false;
    for (u64 i = 0; (i + 1) * kDynSize <= dynamic_size_; ++i) {
      const u64 at = dynamic_at_ + i * kDynSize;
      const auto tag = static_cast<std::int64_t>(Le64(f_, at));
      const u64 val = Le64(f_, at + 8);
      if (tag == kDtNull) {
        ended = true;
        break;
      }
      if (tag == kDtNeeded || tag == kDtSoname || tag == kDtRpath || tag == kDtRunpath ||
          tag == kDtAuxiliary || tag == kDtFilter)
        names_.push_back(val);
      else
        dyn_.push_back({tag, val});
    }
    if (!ended) return "the dynamic section has no end entry";
    if (Has(kDtRel)) return "REL relocations (a 64-bit module has RELA ones)";
    if (Has(kDtTextRel) || (Value(kDtFlags) & kDfTextRel)) text_relocations_ = true;
    if (!Has(kDtStrTab) || !Has(kDtSymTab)) return "no dynamic symbol or string table";
    if (!Has(kDtGnuHash) && !Has(kDtHash)) return "no symbol hash table";
    if (Has(kDtSymEnt) && Value(kDtSymEnt) != kSymSize)
      return "DT_SYMENT is " + N(Value(kDtSymEnt)) + ", not 24";
    if (Has(kDtRela) && Value(kDtRelaEnt) != kRelaSize) return "DT_RELAENT is not 24";
    if (Has(kDtJmpRel) && Value(kDtPltRel) != kDtRela) return "DT_PLTREL does not name RELA";
    struct {
      std::int64_t addr, size;
      const char* name;
      Table* table;
    } tables[] = {{kDtStrTab, kDtStrSz, "DT_STRTAB", &strtab_},
                  {kDtRela, kDtRelaSz, "DT_RELA", &rela_},
                  {kDtJmpRel, kDtPltRelSz, "DT_JMPREL", &jmprel_},
                  {kDtInitArray, kDtInitArraySz, "DT_INIT_ARRAY", &init_array_},
                  {kDtFiniArray, kDtFiniArraySz, "DT_FINI_ARRAY", &fini_array_},
                  {kDtPreinitArray, kDtPreinitArraySz, "DT_PREINIT_ARRAY", &preinit_array_},
                  {kDtRelr, kDtRelrSz, "DT_RELR", &relr_}};
    for (auto& t : tables) {
      if (!Has(t.addr)) {
        if (Has(t.size) && Value(t.size) != 0) return std::string(t.name) + " has a size but no table";
        continue;
      }
      *t.table = {true, Value(t.addr), Value(t.size), 0};
      if (!FileBytes(t.table->addr, t.table->size, &t.table->at))
        return std::string(t.name) + " (" + N(t.table->size) + " bytes at " + Hex(t.table->addr) +
               ") lies outside the file's loadable bytes";
    }
    if (rela_.size % kRelaSize || jmprel_.size % kRelaSize)
      return "a relocation table's size is not a whole number of entries";
    if (init_array_.size % 8 || fini_array_.size % 8 || preinit_array_.size % 8 || relr_.size % 8)
      return "an array's size is not a whole number of words";
    if (strtab_.size == 0 || f_[strtab_.at + strtab_.size - 1] != '\0')
      return "the string table does not end with a NUL";
    for (u64 name : names_)
      if (name >= strtab_.size) return "a library or search path name lies outside the string table";
    for (std::int64_t tag : {kDtInit, kDtFini})
      if (Has(tag) && !Code(Value(tag)))
        return std::string(tag == kDtInit ? "DT_INIT" : "DT_FINI") + " is not code of the module";
    // Read where they point: they must hold at least their fixed heads.
    for (std::int64_t tag : {kDtSymTab, kDtHash, kDtGnuHash, kDtVerSym, kDtVerNeed, kDtVerDef}) {
      u64 at;
      if (Has(tag) && !FileBytes(Value(tag), 1, &at))
        return "a dynamic table lies outside the file's loadable bytes";
    }
    return "";
  }

  bool Has(std::int64_t tag) const {
    return std::any_of(dyn_.begin(), dyn_.end(), [&](const auto& d) { return d.first == tag; });
  }
  u64 Value(std::int64_t tag) const {
    for (const auto& d : dyn_)
      if (d.first == tag) return d.second;
    return 0;
  }
  // The file offset of n bytes at a dynamic table's address plus `skip`.
  bool TableBytes(std::int64_t tag, u64 skip, u64 n, u64* at) const {
    return Value(tag) <= kMaxImage && skip <= kMaxImage && FileBytes(Value(tag) + skip, n, at);
  }

  // The number of dynamic symbols the loader reads: those of the hash table
  // it searches, whose every chain must end inside it, and those that
  // relocations name.
  std::string Symbols() {
    u64 at;
    if (Has(kDtGnuHash)) {
      if (!TableBytes(kDtGnuHash, 0, 16, &at)) return "the GNU hash table runs out of the file";
      const u64 nbuckets = Le32(f_, at), symoffset = Le32(f_, at + 4), bloom = Le32(f_, at + 8);
      if (nbuckets == 0) return "the GNU hash table has no buckets";
      if (!PowerOfTwo(bloom)) return "the GNU hash table's filter size is not a power of two";
      const u64 buckets = 16 + bloom * 8, chains = buckets + nbuckets * 4;
      if (!TableBytes(kDtGnuHash, 0, chains, &at)) return "the GNU hash table runs out of the file";
      symbols_ = symoffset;
      for (u64 b = 0; b < nbuckets; ++b) {
        u64 index = Le32(f_, at + buckets + b * 4);
        if (index == 0) continue;
        if (index < symoffset) return "a GNU hash bucket names a symbol below the table's first";
        // The symbols are sorted by bucket: each chain starts past the last.
        if (index < symbols_) return "GNU hash chains overlap";
        for (;; ++index) {
          u64 c;
          if (!TableBytes(kDtGnuHash, chains + (index - symoffset) * 4, 4, &c))
            return "a GNU hash chain runs out of the file";
          if (Le32(f_, c) & 1) break;
        }
        symbols_ = std::max(symbols_, index + 1);
      }
    } else {
      if (!TableBytes(kDtHash, 0, 8, &at)) return "the hash table runs out of the file";
      const u64 nbucket = Le32(f_, at), nchain = Le32(f_, at + 4);
      if (nbucket == 0) return "the hash table has no buckets";
      if (!TableBytes(kDtHash, 0, 8 + (nbucket + nchain) * 4, &at))
        return "the hash table runs out of the file";
      for (u64 i = 0; i < nbucket + nchain; ++i)
        if (Le32(f_, at + 8 + i * 4) >= nchain) return "a hash chain names a symbol past the table";
      // Each symbol lies on one chain: a chain that loops would keep a lookup
      // going for ever.
      std::vector<bool> seen(nchain);
      for (u64 b = 0; b < nbucket; ++b)
        for (u64 index = Le32(f_, at + 8 + b * 4); index != 0;
             index = Le32(f_, at + 8 + (nbucket + index) * 4)) {
          if (seen[index]) return "hash chains loop or share a symbol";
          seen[index] = true;
        }
      symbols_ = nchain;
    }
    // A GNU hash table counts only the symbols it holds: the ones before its
    // first are named by relocations alone.
    for (const Table* t : {&rela_, &jmprel_})
      for (u64 i = 0; i < t->size / kRelaSize; ++i)
        symbols_ = std::max<u64>(symbols_, (Le64(f_, t->at + i * kRelaSize + 8) >> 32) + 1);
    return "";
  }

  std::string SymbolTable() {
    if (!TableBytes(kDtSymTab, 0, symbols_ * kSymSize, &symtab_at_))
      return "the symbol table (" + N(symbols_) + " symbols) runs out of the file";
    for (u64 i = 0; i < symbols_; ++i) {
      const u64 s = symtab_at_ + i * kSymSize;
      const u32 name = Le32(f_, s);
      const u8 type = static_cast<u8>(f_[s + 4]) & 0xF;
      const u16 section = Le16(f_, s + 6);
      const u64 value = Le64(f_, s + 8);
      if (name >= strtab_.size) return "symbol " + N(i) + "'s name lies outside the string table";
      // A defined symbol's address is its place in the image (TLS ones are
      // offsets in the thread block, absolute ones are numbers).
      const bool placed = section != 0 && section < 0xFF00 && type != 6;
      if (placed && value != loads_.back().vaddr + loads_.back().memsz && !InImage(value, 1))
        return "symbol " + N(i) + " lies outside the image";
    }
    return "";
  }

  // Version records: each inside the file, names in the string table, and
  // every symbol's version index one that a record defines.
  std::string Versions() {
    u64 highest = 1, at;
    if (Has(kDtVerNeed)) {
      u64 need = 0;
      for (int i = 0;; ++i) {
        if (i > 4096 || !TableBytes(kDtVerNeed, need, 16, &at))
          return "the version needs run out of the file";
        if (Le16(f_, at) != 1) return "a version need record of version " + N(Le16(f_, at)) + ", not 1";
        if (Le32(f_, at + 4) >= strtab_.size) return "a version need names a file outside the string table";
        u64 aux = need + Le32(f_, at + 8);
        for (u64 k = 0; k < Le16(f_, at + 2); ++k) {
          u64 a;
          if (!TableBytes(kDtVerNeed, aux, 16, &a)) return "the version needs run out of the file";
          if (Le32(f_, a + 8) >= strtab_.size)
            return "a version need names a version outside the string table";
          highest = std::max<u64>(highest, Le16(f_, a + 6) & 0x7FFF);
          if (Le32(f_, a + 12) == 0) break;
          aux += Le32(f_, a + 12);
        }
        if (Le32(f_, at + 12) == 0) break;
        need += Le32(f_, at + 12);
      }
    }
    if (Has(kDtVerDef)) {
      u64 def = 0;
      for (int i = 0;; ++i) {
        if (i > 4096 || !TableBytes(kDtVerDef, def, 20, &at))
          return "the version definitions run out of the file";
        if (Le16(f_, at) != 1) return "a version definition of version " + N(Le16(f_, at)) + ", not 1";
        highest = std::max<u64>(highest, Le16(f_, at + 4) & 0x7FFF);
        u64 a;
        if (!TableBytes(kDtVerDef, def + Le32(f_, at + 12), 8, &a) || Le32(f_, a) >= strtab_.size)
          return "a version definition has no name in the string table";
        if (Le32(f_, at + 16) == 0) break;
        def += Le32(f_, at + 16);
      }
    }
    if (Has(kDtVerSym)) {
      if (!TableBytes(kDtVerSym, 0, symbols_ * 2, &at)) return "the symbol versions run out of the file";
      for (u64 i = 0; i < symbols_; ++i)
        if ((Le16(f_, at + i * 2) & 0x7FFF) > highest)
          return "symbol " + N(i) + " has version " + N(Le16(f_, at + i * 2) & 0x7FFF) +
                 ", which no record defines";
    }
    return "";
  }

  bool Taken(u32 type) const {
    return std::find(t_.types, t_.types + t_.type_count, type) != t_.types + t_.type_count;
  }

  std::string Relocations() {
    for (const Table* t : {&rela_, &jmprel_}) {
      for (u64 i = 0; i < t->size / kRelaSize; ++i) {
        const u64 r = t->at + i * kRelaSize;
        const u64 offset = Le64(f_, r), info = Le64(f_, r + 8), addend = Le64(f_, r + 16);
        const u32 type = static_cast<u32>(info), sym = static_cast<u32>(info >> 32);
        const std::string which = "relocation " + N(i) + (t == &jmprel_ ? " of the PLT" : "");
        if (type == 0) continue;  // R_*_NONE
        if (!Taken(type)) return which + " has type " + N(type) + ", which this host's loader does not take";
        if (!Writable(offset, 8)) return which + " writes outside the module's writable memory";
        if (type == t_.irelative && !Code(addend)) return which + ": its resolver is not code of the module";
        if (type == t_.relative || type == t_.absolute64) set_by_.push_back({offset, type, sym, addend});
      }
    }
    // The loader takes the first DT_RELACOUNT relocations as relative ones
    // without looking.
    const u64 relative_count = Value(kDtRelaCount);
    if (relative_count > rela_.size / kRelaSize)
      return "DT_RELACOUNT (" + N(relative_count) + ") exceeds the relocations";
    for (u64 i = 0; i < relative_count; ++i)
      if (static_cast<u32>(Le64(f_, rela_.at + i * kRelaSize + 8)) != t_.relative)
        return "relocation " + N(i) + " is counted by DT_RELACOUNT but is not a relative one";
    for (u64 i = 0; i < relr_.size / 8; ++i) {
      const u64 entry = Le64(f_, relr_.at + i * 8);
      if ((entry & 1) == 0) {
        if (!Writable(entry, 8))
          return "packed relocation " + N(i) + " writes outside the module's writable memory";
        relr_base_ = entry + 8;
        continue;
      }
      for (u64 bit = 1; bit < 64; ++bit)
        if (entry >> bit & 1 && !Writable(relr_base_ + (bit - 1) * 8, 8))
          return "packed relocation " + N(i) + " writes outside the module's writable memory";
      relr_base_ += 63 * 8;
    }
    return "";
  }

  // The routines the loader calls while opening the library: every entry of
  // the start-up and shut-down arrays must be set to code of the module.
  std::string Startup() {
    for (const Table* t : {&preinit_array_, &init_array_, &fini_array_}) {
      const char* name = t == &init_array_   ? "DT_INIT_ARRAY"
                         : t == &fini_array_ ? "DT_FINI_ARRAY"
                                             : "DT_PREINIT_ARRAY";
      for (u64 slot = 0; slot < t->size / 8; ++slot) {
        const u64 addr = t->addr + slot * 8;
        u64 target = Le64(f_, t->at + slot * 8);  // unless a relocation sets it
        bool external = false;
        for (const Set& s : set_by_) {
          if (s.offset != addr) continue;
          if (s.type == t_.relative) {
            target = s.addend;
          } else {
            const u64 sym = symtab_at_ + s.symbol * kSymSize;
            external = Le16(f_, sym + 6) == 0;  // the loader resolves it elsewhere
            target = Le64(f_, sym + 8) + s.addend;
          }
        }
        if (!external && !Code(target))
          return std::string(name) + " entry " + N(slot) + " is not code of the module";
      }
    }
    return "";
  }

  struct Set {
    u64 offset;
    u32 type;
    u64 symbol, addend;
  };

  std::string_view f_;
  u64 size_;
  const ElfTarget& t_;
  std::vector<Segment> segments_, loads_;
  u64 dynamic_at_ = 0, dynamic_size_ = 0;
  std::vector<std::pair<std::int64_t, u64>> dyn_;
  std::vector<u64> names_;
  Table strtab_, rela_, jmprel_, init_array_, fini_array_, preinit_array_, relr_;
  bool text_relocations_ = false;
  u64 symbols_ = 0, symtab_at_ = 0, relr_base_ = 0;
  std::vector<Set> set_by_;
};

// ---- PE ---------------------------------------------------------------------

std::string SectionName(std::string_view f, u64 at) {
  std::string name(f.substr(at, 8));
  name.resize(std::strlen(name.c_str()));
  for (char& c : name)
    if (static_cast<u8>(c) < 0x20 || static_cast<u8>(c) > 0x7E) c = '?';
  return name;
}

}  // namespace

namespace {
// NONE, 64, GLOB_DAT, JUMP_SLOT, RELATIVE, DTPMOD64, DTPOFF64, TPOFF64, TLSDESC, IRELATIVE
constexpr std::uint32_t kX86_64Types[] = {0, 1, 6, 7, 8, 16, 17, 18, 36, 37};
}  // namespace
const ElfTarget kElfX86_64{62, "x86-64", 8, 37, 1, kX86_64Types, 10};

std::string CheckElfFile(std::string_view file, const ElfTarget& target) {
  return ElfChecker(file, target).Check();
}

std::string CheckPeFile(std::string_view f, const PeTarget& target) {
  const u64 size = f.size();
  if (size < 64 || f[0] != 'M' || f[1] != 'Z') return "not a Windows executable (no MZ header)";
  const u64 pe = Le32(f, 0x3C);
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
  if (directories > 16 || 96 + directories * 8 > optional_size)
    return "more data directories than the optional header holds";
  if (sections == 0) return "no sections";
  if (sections > 96) return N(sections) + " sections (at most 96)";
  const u64 table = opt + optional_size;
  if (!Fits(table, sections * 40, size) || table + sections * 40 > headers_size)
    return "the section table runs past the headers or the end of the file";
  u64 next_rva = 0;
  for (u64 i = 0; i < sections; ++i) {
    const u64 s = table + i * 40;
    const std::string name = "section " + N(i + 1) + " (" + SectionName(f, s) + ")";
    const u64 virtual_size = Le32(f, s + 8), rva = Le32(f, s + 12);
    const u64 raw_size = Le32(f, s + 16), raw_at = Le32(f, s + 20);
    if (raw_size > 0 && !Fits(raw_at, raw_size, size))
      return name + " ends at byte " + N(raw_at + raw_size) + ", past the end of the file (" + N(size) +
             " bytes)";
    if (rva < next_rva || rva % section_alignment)
      return name + " is out of order or not aligned in the image";
    const u64 span = std::max(virtual_size, raw_size);
    if (!Fits(rva, span, image_size)) return name + " lies past SizeOfImage";
    next_rva = rva + span;
  }
  for (u64 d = 0; d < directories; ++d) {
    const u64 rva = Le32(f, opt + 96 + d * 8), dir_size = Le32(f, opt + 100 + d * 8);
    if (d == 4) continue;  // the certificate table is a file offset, and the loader does not read it
    if (dir_size != 0 && !Fits(rva, dir_size, image_size))
      return "data directory " + N(d) + " lies outside the image";
  }
  return "";
}

}  // namespace host
