// The ELF checks of module_file.h, read by the names of the platform's
// <elf.h>: the records' sizes and field offsets, and the segment, dynamic
// entry, symbol and relocation numbers.
#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/loading/file_bytes.h"
#include "host/loading/module_file.h"

namespace host {
namespace {

using file_bytes::Fits;
using file_bytes::Hex;
using file_bytes::Le16;
using file_bytes::Le32;
using file_bytes::Le64;
using file_bytes::N;
using file_bytes::PowerOfTwo;
using file_bytes::u16;
using file_bytes::u32;
using file_bytes::u64;
using file_bytes::u8;

// Record sizes from <elf.h>, used as strides and as the lengths of the bounds checks.
constexpr u64 kEhdrSize = sizeof(Elf64_Ehdr), kPhdrSize = sizeof(Elf64_Phdr), kDynSize = sizeof(Elf64_Dyn);
constexpr u64 kSymSize = sizeof(Elf64_Sym), kRelaSize = sizeof(Elf64_Rela), kWord = sizeof(Elf64_Addr);
constexpr u64 kVerneedSize = sizeof(Elf64_Verneed), kVernauxSize = sizeof(Elf64_Vernaux);
constexpr u64 kVerdefSize = sizeof(Elf64_Verdef), kVerdauxSize = sizeof(Elf64_Verdaux);
constexpr u64 kVersymSize = sizeof(Elf64_Versym);
// Masks off the hidden bit 0x8000 of a version index.
constexpr u64 kVersionIndex = 0x7FFF;    // a version index without its hidden bit
// Addresses and sizes are held below this bound, so sums like vaddr + memsz cannot overflow 64
// bits.
constexpr u64 kMaxImage = u64{1} << 30;  // no gauge module comes near a gigabyte

// Null for types without a name here; Name then prints the type in hex.
const char* SegmentName(u32 type) {
  switch (type) {
    case PT_LOAD:
      return "LOAD";
    case PT_DYNAMIC:
      return "DYNAMIC";
    case PT_INTERP:
      return "INTERP";
    case PT_NOTE:
      return "NOTE";
    case PT_PHDR:
      return "PHDR";
    case PT_TLS:
      return "TLS";
    case PT_GNU_EH_FRAME:
      return "GNU_EH_FRAME";
    case PT_GNU_RELRO:
      return "GNU_RELRO";
    case PT_GNU_PROPERTY:
      return "GNU_PROPERTY";
    default:
      return nullptr;
  }
}

struct Segment {
  u32 type, flags;
  u64 offset, vaddr, filesz, memsz, align;
};

// Check runs the steps in order, and each step fills members that later steps read: segments_ and
// loads_, the dynamic segment's place, dyn_ and names_, the tables, the symbol count, symtab_at_
// and set_by_. The first step that fails gives the message, and an empty result means the system's
// loader may open the file.
class ElfChecker {
 public:
  ElfChecker(std::string_view file, const ElfTarget& target) : f_(file), size_(file.size()), t_(target) {}

  // The order cannot change: each step relies on what the steps before it proved in bounds.
  std::string Check() {
    if (std::string e = Header(); !e.empty()) return e;
    if (std::string e = Segments(); !e.empty()) return e;
    if (std::string e = Dynamic(); !e.empty()) return e;
    if (std::string e = DynamicEntries(); !e.empty()) return e;
    if (std::string e = DynamicTables(); !e.empty()) return e;
    if (std::string e = Symbols(); !e.empty()) return e;
    if (std::string e = SymbolTable(); !e.empty()) return e;
    if (std::string e = Versions(); !e.empty()) return e;
    if (std::string e = Relocations(); !e.empty()) return e;
    return Startup();
  }

 private:
  std::string Header() {
    // The magic is checked before anything else is read, and the file's length is checked before
    // the header fields.
    if (size_ < SELFMAG || std::memcmp(f_.data(), ELFMAG, SELFMAG) != 0)
      return "not an ELF file (no ELF magic number)";
    if (size_ < kEhdrSize)
      return "file ends inside the ELF header (" + N(size_) + " of " + N(kEhdrSize) + " bytes)";
    if (const u8 c = static_cast<u8>(f_[EI_CLASS]); c != ELFCLASS64)
      return "ELF class " + N(c) + ", not 64-bit (" + N(ELFCLASS64) + ") as this host";
    if (const u8 d = static_cast<u8>(f_[EI_DATA]); d != ELFDATA2LSB)
      return "ELF data encoding " + N(d) + ", not little-endian (" + N(ELFDATA2LSB) + ")";
    if (f_[EI_VERSION] != EV_CURRENT || Le32(f_, offsetof(Elf64_Ehdr, e_version)) != EV_CURRENT)
      return "ELF version is not " + N(EV_CURRENT);
    if (u16 type = Le16(f_, offsetof(Elf64_Ehdr, e_type)); type != ET_DYN)
      return "ELF type " + N(type) + ", not a shared object (" + N(ET_DYN) + ")";
    if (u16 machine = Le16(f_, offsetof(Elf64_Ehdr, e_machine)); machine != t_.machine)
      return "built for ELF machine " + N(machine) + ", not " + t_.machine_name + " (" + N(t_.machine) + ")";
    // Only entries of exactly sizeof(Elf64_Phdr) bytes keep the offsetof reads below correct.
    if (u16 e = Le16(f_, offsetof(Elf64_Ehdr, e_phentsize)); e != kPhdrSize)
      return "program header entries of " + N(e) + " bytes, not " + N(kPhdrSize);
    const u64 phoff = Le64(f_, offsetof(Elf64_Ehdr, e_phoff)),
              phnum = Le16(f_, offsetof(Elf64_Ehdr, e_phnum));
    if (phnum == 0) return "no program headers";
    // phnum comes from a 16-bit field, so phnum * kPhdrSize cannot overflow.
    if (!Fits(phoff, phnum * kPhdrSize, size_))
      return "program headers (" + N(phnum) + " at byte " + N(phoff) + ") run past the end of the file (" +
             N(size_) + " bytes)";
    for (u64 i = 0; i < phnum; ++i) {
      const u64 at = phoff + i * kPhdrSize;
      segments_.push_back(
          {Le32(f_, at + offsetof(Elf64_Phdr, p_type)), Le32(f_, at + offsetof(Elf64_Phdr, p_flags)),
           Le64(f_, at + offsetof(Elf64_Phdr, p_offset)), Le64(f_, at + offsetof(Elf64_Phdr, p_vaddr)),
           Le64(f_, at + offsetof(Elf64_Phdr, p_filesz)), Le64(f_, at + offsetof(Elf64_Phdr, p_memsz)),
           Le64(f_, at + offsetof(Elf64_Phdr, p_align))});
    }
    return "";
  }

  static std::string Name(std::size_t i, const Segment& s) {
    const char* n = SegmentName(s.type);
    return "segment " + N(i) + " (" + (n ? n : Hex(s.type)) + ")";
  }

  // The first pass checks each segment's file range, and that the loadable ones come in ascending
  // address order without overlap. For example, after a load at 0 with memsz 0x1000, a load at
  // 0x800 is refused. The second pass requires each segment the loader reads in memory to lie
  // inside one load. When there are several dynamic segments, the last one is used.
  std::string Segments() {
    const Segment* dynamic = nullptr;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const Segment& s = segments_[i];
      if (s.type == PT_NULL) continue;
      if (!Fits(s.offset, s.filesz, size_))
        return Name(i, s) + " ends at byte " + N(s.offset + s.filesz) + ", past the end of the file (" +
               N(size_) + " bytes)";
      if (s.type != PT_LOAD) continue;
      if (s.filesz > s.memsz) return Name(i, s) + " holds more file bytes than memory";
      if (s.align > 1 && !PowerOfTwo(s.align))
        return Name(i, s) + ": alignment " + N(s.align) + " is not a power of two";
      if (s.memsz > kMaxImage || s.vaddr > kMaxImage) return Name(i, s) + " lies beyond the first gigabyte";
      // Ascending order makes loads_.back() end the image, and SymbolTable uses that end.
      if (!loads_.empty() && s.vaddr < loads_.back().vaddr + loads_.back().memsz)
        return Name(i, s) + " overlaps or precedes the loadable segment before it";
      loads_.push_back(s);
    }
    if (loads_.empty()) return "no loadable segment";
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const Segment& s = segments_[i];
      // The loader reads these in the mapped image.
      const bool read_in_memory = s.type == PT_DYNAMIC || s.type == PT_NOTE || s.type == PT_PHDR ||
                                  s.type == PT_TLS || s.type == PT_GNU_EH_FRAME || s.type == PT_GNU_RELRO ||
                                  s.type == PT_GNU_PROPERTY;
      if (!read_in_memory || s.memsz == 0) continue;
      if (s.filesz > s.memsz) return Name(i, s) + " holds more file bytes than memory";
      // Of the thread-local block only the initial image is in the file; the
      // zeroed rest takes no room in the segment.
      if (!InImage(s.vaddr, s.type == PT_TLS ? s.filesz : s.memsz))
        return Name(i, s) + " lies outside the loadable segments";
      if (s.type == PT_TLS && s.align > 1 && !PowerOfTwo(s.align))
        return Name(i, s) + ": alignment " + N(s.align) + " is not a power of two";
      if (s.type == PT_DYNAMIC) dynamic = &s;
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
  // A code address needs a load that is both readable and executable.
  bool Code(u64 addr) const {
    const Segment* s = LoadHolding(addr, 1);
    return s && (s->flags & (PF_X | PF_R)) == (PF_X | PF_R);
  }
  bool Writable(u64 addr, u64 n) const {
    const Segment* s = LoadHolding(addr, n);
    // In a module with text relocations, any loaded segment may be written to.
    return s && (text_relocations_ || (s->flags & PF_W));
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

  // The dynamic section's entries: the names it gives apart, the rest by tag.
  // The dynamic section's entries: the names it gives apart, the rest by tag.
  std::string Dynamic() {
    bool ended = false;
    // Only whole entries within the segment's file bytes are read, and an end entry must come
    // before they run out.
    for (u64 i = 0; (i + 1) * kDynSize <= dynamic_size_; ++i) {
      const u64 at = dynamic_at_ + i * kDynSize;
      const auto tag = static_cast<std::int64_t>(Le64(f_, at + offsetof(Elf64_Dyn, d_tag)));
      const u64 val = Le64(f_, at + offsetof(Elf64_Dyn, d_un));
      if (tag == DT_NULL) {
        ended = true;
        break;
      }
      // Name entries are string table offsets, kept apart so they can be checked once the string
      // table's size is known. Duplicate tags are all kept, but Has and Value see only the first.
      if (tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH ||
          tag == DT_AUXILIARY || tag == DT_FILTER)
        names_.push_back(val);
      else
        dyn_.push_back({tag, val});
    }
    return ended ? "" : "the dynamic section has no end entry";
  }

  // What the dynamic entries say of the module's tables.
  std::string DynamicEntries() {
    if (Has(DT_REL)) return "REL relocations (a 64-bit module has RELA ones)";
    // Set before Relocations, where it widens what Writable accepts.
    if (Has(DT_TEXTREL) || (Value(DT_FLAGS) & DF_TEXTREL)) text_relocations_ = true;
    if (!Has(DT_STRTAB) || !Has(DT_SYMTAB)) return "no dynamic symbol or string table";
    if (!Has(DT_GNU_HASH) && !Has(DT_HASH)) return "no symbol hash table";
    if (Has(DT_SYMENT) && Value(DT_SYMENT) != kSymSize)
      return "DT_SYMENT is " + N(Value(DT_SYMENT)) + ", not " + N(kSymSize);
    if (Has(DT_RELA) && Value(DT_RELAENT) != kRelaSize) return "DT_RELAENT is not " + N(kRelaSize);
    if (Has(DT_JMPREL) && Value(DT_PLTREL) != DT_RELA) return "DT_PLTREL does not name RELA";
    return "";
  }

  // The tables the loader reads while opening the library: each inside the
  // file's loadable bytes, a whole number of entries.
  std::string DynamicTables() {
    struct {
      std::int64_t addr, size;
      const char* name;
      Table* table;
    } tables[] = {{DT_STRTAB, DT_STRSZ, "DT_STRTAB", &strtab_},
                  {DT_RELA, DT_RELASZ, "DT_RELA", &rela_},
                  {DT_JMPREL, DT_PLTRELSZ, "DT_JMPREL", &jmprel_},
                  {DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "DT_INIT_ARRAY", &init_array_},
                  {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "DT_FINI_ARRAY", &fini_array_},
                  {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "DT_PREINIT_ARRAY", &preinit_array_},
                  {DT_RELR, DT_RELRSZ, "DT_RELR", &relr_}};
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
    if (init_array_.size % kWord || fini_array_.size % kWord || preinit_array_.size % kWord ||
        relr_.size % kWord)
      return "an array's size is not a whole number of words";
    // DynamicEntries made DT_STRTAB present; a size of 0 is refused before the last byte is
    // indexed.
    if (strtab_.size == 0 || f_[strtab_.at + strtab_.size - 1] != '\0')
      return "the string table does not end with a NUL";
    for (u64 name : names_)
      if (name >= strtab_.size) return "a library or search path name lies outside the string table";
    for (std::int64_t tag : {DT_INIT, DT_FINI})
      if (Has(tag) && !Code(Value(tag)))
        return std::string(tag == DT_INIT ? "DT_INIT" : "DT_FINI") + " is not code of the module";
    // Read where they point: they must hold at least their fixed heads.
    for (std::int64_t tag : {DT_SYMTAB, DT_HASH, DT_GNU_HASH, DT_VERSYM, DT_VERNEED, DT_VERDEF}) {
      u64 at;
      if (Has(tag) && !FileBytes(Value(tag), 1, &at))
        return "a dynamic table lies outside the file's loadable bytes";
    }
    return "";
  }

  bool Has(std::int64_t tag) const {
    return std::any_of(dyn_.begin(), dyn_.end(), [&](const auto& d) { return d.first == tag; });
  }
  // An absent tag reads as 0, so a missing DT_FLAGS counts as no flags.
  u64 Value(std::int64_t tag) const {
    for (const auto& d : dyn_)
      if (d.first == tag) return d.second;
    return 0;
  }
  // The file offset of n bytes at a dynamic table's address plus `skip`.
  bool TableBytes(std::int64_t tag, u64 skip, u64 n, u64* at) const {
    // Holding both parts under kMaxImage keeps their sum from overflowing.
    return Value(tag) <= kMaxImage && skip <= kMaxImage && FileBytes(Value(tag) + skip, n, at);
  }

  // The number of dynamic symbols the loader reads: those of the hash table
  // it searches, whose every chain must end inside it, and those that
  // relocations name.
  std::string Symbols() {
    // <elf.h> has no record for the hash tables: their 32-bit words are
    // counted here (GNU: buckets, first symbol, filter words, filter shift;
    // ELF: buckets, chains).
    u64 at;
    if (Has(DT_GNU_HASH)) {
      if (!TableBytes(DT_GNU_HASH, 0, 16, &at)) return "the GNU hash table runs out of the file";
      // The GNU header is bucket count, first hashed symbol, filter word count and shift, and each
      // filter word is 8 bytes. With 4 buckets and 2 filter words, the buckets start at byte 32
      // and the chains at byte 48.
      const u64 nbuckets = Le32(f_, at), symoffset = Le32(f_, at + 4), bloom = Le32(f_, at + 8);
      if (nbuckets == 0) return "the GNU hash table has no buckets";
      if (!PowerOfTwo(bloom)) return "the GNU hash table's filter size is not a power of two";
      const u64 buckets = 16 + bloom * 8, chains = buckets + nbuckets * 4;
      if (!TableBytes(DT_GNU_HASH, 0, chains, &at)) return "the GNU hash table runs out of the file";
      symbols_ = symoffset;
      // A chain runs from its bucket's symbol until an entry whose low bit is set, and symbols_
      // ends up past the highest chain's last symbol.
      for (u64 b = 0; b < nbuckets; ++b) {
        u64 index = Le32(f_, at + buckets + b * 4);
        if (index == 0) continue;
        if (index < symoffset) return "a GNU hash bucket names a symbol below the table's first";
        // The symbols are sorted by bucket: each chain starts past the last.
        if (index < symbols_) return "GNU hash chains overlap";
        for (;; ++index) {
          u64 c;
          if (!TableBytes(DT_GNU_HASH, chains + (index - symoffset) * 4, 4, &c))
            return "a GNU hash chain runs out of the file";
          if (Le32(f_, c) & 1) break;
        }
        symbols_ = std::max(symbols_, index + 1);
      }
    } else {
      // The classic table is two counts, then the buckets, then one chain entry per symbol. Every
      // entry below nchain keeps the seen indexing in range.
      if (!TableBytes(DT_HASH, 0, 8, &at)) return "the hash table runs out of the file";
      const u64 nbucket = Le32(f_, at), nchain = Le32(f_, at + 4);
      if (nbucket == 0) return "the hash table has no buckets";
      if (!TableBytes(DT_HASH, 0, 8 + (nbucket + nchain) * 4, &at))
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
        symbols_ = std::max<u64>(
            symbols_, ELF64_R_SYM(Le64(f_, t->at + i * kRelaSize + offsetof(Elf64_Rela, r_info))) + 1);
    return "";
  }

  // Reads symbols_ records and checks each name offset. A placed symbol must lie in the image or
  // exactly at its end: with the last load at 0x3000 and memsz 0x500, a value of 0x3500 passes.
  std::string SymbolTable() {
    if (!TableBytes(DT_SYMTAB, 0, symbols_ * kSymSize, &symtab_at_))
      return "the symbol table (" + N(symbols_) + " symbols) runs out of the file";
    for (u64 i = 0; i < symbols_; ++i) {
      const u64 s = symtab_at_ + i * kSymSize;
      const u32 name = Le32(f_, s + offsetof(Elf64_Sym, st_name));
      const u8 type = ELF64_ST_TYPE(static_cast<u8>(f_[s + offsetof(Elf64_Sym, st_info)]));
      const u16 section = Le16(f_, s + offsetof(Elf64_Sym, st_shndx));
      const u64 value = Le64(f_, s + offsetof(Elf64_Sym, st_value));
      if (name >= strtab_.size) return "symbol " + N(i) + "'s name lies outside the string table";
      // A defined symbol's address is its place in the image (TLS ones are
      // offsets in the thread block, absolute ones are numbers).
      const bool placed = section != SHN_UNDEF && section < SHN_LORESERVE && type != STT_TLS;
      if (placed && value != loads_.back().vaddr + loads_.back().memsz && !InImage(value, 1))
        return "symbol " + N(i) + " lies outside the image";
    }
    return "";
  }

  // Version records: each inside the file, names in the string table, and
  // every symbol's version index one that a record defines.
  std::string Versions() {
    // highest starts at 1 because ELF reserves indices 0 and 1 for local and global symbols.
    u64 highest = 1, at;
    if (Has(DT_VERNEED)) {
      u64 need = 0;
      // Records are chained by byte offsets from the table's start. Up to 4097 need records are
      // read, and each record's auxiliary entries are bounded by its count.
      for (int i = 0;; ++i) {
        if (i > 4096 || !TableBytes(DT_VERNEED, need, kVerneedSize, &at))
          return "the version needs run out of the file";
        if (u16 v = Le16(f_, at + offsetof(Elf64_Verneed, vn_version)); v != VER_NEED_CURRENT)
          return "a version need record of version " + N(v) + ", not " + N(VER_NEED_CURRENT);
        if (Le32(f_, at + offsetof(Elf64_Verneed, vn_file)) >= strtab_.size)
          return "a version need names a file outside the string table";
        u64 aux = need + Le32(f_, at + offsetof(Elf64_Verneed, vn_aux));
        for (u64 k = 0; k < Le16(f_, at + offsetof(Elf64_Verneed, vn_cnt)); ++k) {
          u64 a;
          if (!TableBytes(DT_VERNEED, aux, kVernauxSize, &a)) return "the version needs run out of the file";
          if (Le32(f_, a + offsetof(Elf64_Vernaux, vna_name)) >= strtab_.size)
            return "a version need names a version outside the string table";
          highest = std::max<u64>(highest, Le16(f_, a + offsetof(Elf64_Vernaux, vna_other)) & kVersionIndex);
          const u32 next = Le32(f_, a + offsetof(Elf64_Vernaux, vna_next));
          if (next == 0) break;
          aux += next;
        }
        const u32 next = Le32(f_, at + offsetof(Elf64_Verneed, vn_next));
        if (next == 0) break;
        need += next;
      }
    }
    if (Has(DT_VERDEF)) {
      u64 def = 0;
      for (int i = 0;; ++i) {
        if (i > 4096 || !TableBytes(DT_VERDEF, def, kVerdefSize, &at))
          return "the version definitions run out of the file";
        if (u16 v = Le16(f_, at + offsetof(Elf64_Verdef, vd_version)); v != VER_DEF_CURRENT)
          return "a version definition of version " + N(v) + ", not " + N(VER_DEF_CURRENT);
        highest = std::max<u64>(highest, Le16(f_, at + offsetof(Elf64_Verdef, vd_ndx)) & kVersionIndex);
        u64 a;
        if (!TableBytes(DT_VERDEF, def + Le32(f_, at + offsetof(Elf64_Verdef, vd_aux)), kVerdauxSize, &a) ||
            Le32(f_, a + offsetof(Elf64_Verdaux, vda_name)) >= strtab_.size)
          return "a version definition has no name in the string table";
        const u32 next = Le32(f_, at + offsetof(Elf64_Verdef, vd_next));
        if (next == 0) break;
        def += next;
      }
    }
    if (Has(DT_VERSYM)) {
      // The version array has one entry per symbol counted by Symbols.
      if (!TableBytes(DT_VERSYM, 0, symbols_ * kVersymSize, &at))
        return "the symbol versions run out of the file";
      for (u64 i = 0; i < symbols_; ++i)
        if (const u64 v = Le16(f_, at + i * kVersymSize) & kVersionIndex; v > highest)
          return "symbol " + N(i) + " has version " + N(v) + ", which no record defines";
    }
    return "";
  }

  bool Taken(u32 type) const {
    return std::find(t_.types, t_.types + t_.type_count, type) != t_.types + t_.type_count;
  }

  // Each relocation other than NONE must have a type the target takes and write a word the module
  // may write. An IRELATIVE relocation's addend is the resolver the loader calls, so it must be
  // code. Relative and 64-bit absolute relocations are kept so that Startup can see what they
  // write.
  std::string Relocations() {
    for (const Table* t : {&rela_, &jmprel_}) {
      for (u64 i = 0; i < t->size / kRelaSize; ++i) {
        const u64 r = t->at + i * kRelaSize;
        const u64 offset = Le64(f_, r + offsetof(Elf64_Rela, r_offset));
        const u64 info = Le64(f_, r + offsetof(Elf64_Rela, r_info));
        const u64 addend = Le64(f_, r + offsetof(Elf64_Rela, r_addend));
        const u32 type = ELF64_R_TYPE(info), sym = static_cast<u32>(ELF64_R_SYM(info));
        const std::string which = "relocation " + N(i) + (t == &jmprel_ ? " of the PLT" : "");
        if (type == 0) continue;  // R_*_NONE
        if (!Taken(type)) return which + " has type " + N(type) + ", which this host's loader does not take";
        if (!Writable(offset, kWord)) return which + " writes outside the module's writable memory";
        if (type == t_.irelative && !Code(addend)) return which + ": its resolver is not code of the module";
        if (type == t_.relative || type == t_.absolute64) set_by_.push_back({offset, type, sym, addend});
      }
    }
    // The loader takes the first DT_RELACOUNT relocations as relative ones
    // without looking.
    const u64 relative_count = Value(DT_RELACOUNT);
    if (relative_count > rela_.size / kRelaSize)
      return "DT_RELACOUNT (" + N(relative_count) + ") exceeds the relocations";
    // The counted ones are the first entries of DT_RELA only, not of the PLT table.
    for (u64 i = 0; i < relative_count; ++i)
      if (ELF64_R_TYPE(Le64(f_, rela_.at + i * kRelaSize + offsetof(Elf64_Rela, r_info))) != t_.relative)
        return "relocation " + N(i) + " is counted by DT_RELACOUNT but is not a relative one";
    // An even entry is an address: its word is relocated, and the base becomes the next word. An
    // odd entry is a bitmap whose bits 1 to 63 cover the 63 words from the base, after which the
    // base moves on 63 words. For example, 0x1000 sets a base of 0x1008; then 5 has bit 2 set,
    // which writes 0x1010, and the base becomes 0x1200.
    for (u64 i = 0; i < relr_.size / kWord; ++i) {
      const u64 entry = Le64(f_, relr_.at + i * kWord);
      if ((entry & 1) == 0) {  // an address, relocated
        if (!Writable(entry, kWord))
          return "packed relocation " + N(i) + " writes outside the module's writable memory";
        relr_base_ = entry + kWord;
        continue;
      }
      // A bitmap of the 63 words that follow.
      for (u64 bit = 1; bit < 64; ++bit)
        if (entry >> bit & 1 && !Writable(relr_base_ + (bit - 1) * kWord, kWord))
          return "packed relocation " + N(i) + " writes outside the module's writable memory";
      relr_base_ += 63 * kWord;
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
      for (u64 slot = 0; slot < t->size / kWord; ++slot) {
        const u64 addr = t->addr + slot * kWord;
        u64 target = Le64(f_, t->at + slot * kWord);  // unless a relocation sets it
        bool external = false;
        for (const Set& s : set_by_) {
          if (s.offset != addr) continue;
          if (s.type == t_.relative) {
            target = s.addend;
          } else {
            // Relocations raised symbols_ to cover their symbol numbers, so SymbolTable checked
            // this record.
            const u64 sym = symtab_at_ + s.symbol * kSymSize;
            // The loader resolves an undefined symbol elsewhere.
            external = Le16(f_, sym + offsetof(Elf64_Sym, st_shndx)) == SHN_UNDEF;
            target = Le64(f_, sym + offsetof(Elf64_Sym, st_value)) + s.addend;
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

  // A view of the file's bytes, which must outlive the checker, as must the target.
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

// The x86-64 relocation types accepted; any other is refused in Relocations.
constexpr std::uint32_t kX86_64Types[] = {
    R_X86_64_NONE,     R_X86_64_64,       R_X86_64_GLOB_DAT, R_X86_64_JUMP_SLOT, R_X86_64_RELATIVE,
    R_X86_64_DTPMOD64, R_X86_64_DTPOFF64, R_X86_64_TPOFF64,  R_X86_64_TLSDESC,   R_X86_64_IRELATIVE};

}  // namespace

// Relative, IRELATIVE and 64-bit absolute are the types that Relocations and Startup treat
// specially.
const ElfTarget kElfX86_64{EM_X86_64,
                           "x86-64",
                           R_X86_64_RELATIVE,
                           R_X86_64_IRELATIVE,
                           R_X86_64_64,
                           kX86_64Types,
                           static_cast<int>(std::size(kX86_64Types))};

// A fresh checker for each file, because its members carry one file's findings from step to step.
std::string CheckElfFile(std::string_view file, const ElfTarget& target) {
  return ElfChecker(file, target).Check();
}

}  // namespace host
