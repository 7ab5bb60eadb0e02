/*
 * Checks a gauge module's records in place before any of its routines run, and owns the loaded
 * library. Load opens the file only after platform::CheckLibraryFile accepts its form, then finds
 * the Linkage and ImportTable exports, builds the module's ObjectMemory and hands both, with the
 * bitmap lookup, to CheckModule. CheckModule's Checker walks the imports, gauge headers, element
 * trees, bitmaps and mouse lists, and reads each record only after ObjectMemory places it inside
 * the module. Each broken rule comes back as a message that Load turns into a LoadError with the
 * path in front. Start is called after a successful Load, and the destructor undoes it.
 */
#include "host/loading/module_loader.h"

#include <cstring>
#include <set>

#include "host/loading/module_platform.h"

namespace host {

// ---- object memory ---------------------------------------------------------

ObjectMemory ObjectMemory::Covering(const void* begin, std::size_t size) {
  // The whole block becomes one range that is both readable and code, so every check passes on
  // these bytes alone.
  ObjectMemory memory;
  const auto b = reinterpret_cast<std::uintptr_t>(begin);
  memory.ranges_.push_back({b, b + size, true, true});
  return memory;
}

// A block counts only when a single range holds all n bytes; one that straddles two adjacent
// ranges is refused. For example, with a range of 0x1000 to 0x2000, 16 bytes at 0x1FF8 fail
// because only 8 remain.
bool ObjectMemory::Readable(const void* p, std::size_t n) const {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  for (const Range& r : ranges_)
    if (r.read && a >= r.begin && a <= r.end && n <= r.end - a) return true;
  return false;
}

// Unlike Readable, the end address itself is excluded, since a routine must start on a byte inside
// the range.
bool ObjectMemory::Code(const void* p) const {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  for (const Range& r : ranges_)
    if (r.read && r.exec && a >= r.begin && a < r.end) return true;
  return false;
}

// ---- bitmaps ---------------------------------------------------------------

namespace {
// Reads little-endian whatever the host's byte order: bytes 01 02 03 04 give 0x04030201. The last
// byte is widened first so that shifting it by 24 stays unsigned.
std::uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
}  // namespace

// Accepts only uncompressed 8- or 24-bit bitmaps whose header, palette and rows all lie within
// size. On success, out points into dib without copying it, so dib must outlive out. Every refusal
// sets *why.
bool DecodeBitmap(const unsigned char* dib, std::uint32_t size, Bitmap* out, std::string* why) {
  // The first field is the info header's own length; it must be at least the 40 bytes read below
  // and no longer than the data.
  if (!dib || size < 40 || U32(dib) < 40 || U32(dib) > size) {
    *why = "no bitmap info header";
    return false;
  }
  const std::uint32_t header = U32(dib);
  const auto width = static_cast<std::int32_t>(U32(dib + 4));
  const auto height = static_cast<std::int32_t>(U32(dib + 8));
  const int bits = U16(dib + 14);
  if (U32(dib + 16) != 0) {
    *why = "compressed bitmap";
    return false;
  }
  if (bits != 8 && bits != 24) {
    *why = "bitmap of " + std::to_string(bits) + " bits per pixel (8 or 24 expected)";
    return false;
  }
  // A negative height marks top-down rows, so both signs are bounded; zero is refused.
  if (width <= 0 || width > 8192 || height == 0 || height > 8192 || height < -8192) {
    *why = "bitmap size out of range";
    return false;
  }
  // For 8-bit bitmaps, the colour count at offset 32 sizes the palette, and 0 there means a full
  // 256 entries.
  std::uint32_t colours = bits == 8 ? U32(dib + 32) : 0;
  if (bits == 8 && colours == 0) colours = 256;
  if (colours > 256) {
    *why = "palette of more than 256 colours";
    return false;
  }
  const int rows = height < 0 ? -height : height;
  // Rows are padded to 4 bytes. A width of 10 at 24 bits gives 30 bytes, padded to 32; at 8 bits
  // it gives 10, padded to 12.
  const int stride = ((width * bits / 8) + 3) & ~3;
  // Worked in 64 bits: a 10-wide, 20-row 8-bit bitmap with a full palette and a 40-byte header
  // needs 40 + 1024 + 12 * 20 = 1304 bytes.
  const std::uint64_t need = std::uint64_t{header} + colours * 4 + std::uint64_t(stride) * rows;
  if (need > size) {
    *why = "bitmap data shorter than its header says";
    return false;
  }
  *out = Bitmap{width, rows, bits, dib + header, dib + header + colours * 4, stride, height < 0};
  // Rgb indexes the palette by pixel value without a bounds check, so this scan is what keeps that
  // lookup inside the palette.
  if (bits == 8) {  // every pixel must name an entry the palette has
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x)
        if (out->pixels[static_cast<std::ptrdiff_t>(y) * stride + x] >= colours) {
          *why = "a pixel names palette entry " +
                 std::to_string(out->pixels[static_cast<std::ptrdiff_t>(y) * stride + x]) + " of " +
                 std::to_string(colours);
          return false;
        }
  }
  return true;
}

// Rows are stored bottom-up unless top_down is set, so with 4 rows y = 0 reads stored row 3. The
// bytes are in blue, green, red order and are rearranged into 0x00RRGGBB.
std::uint32_t Bitmap::Rgb(int x, int y) const {
  const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(top_down ? y : height - 1 - y) * stride;
  const unsigned char* bgr = bits_per_pixel == 8 ? palette + 4 * row[x] : row + 3 * x;
  return std::uint32_t{bgr[2]} << 16 | bgr[1] << 8 | bgr[0];
}

// ---- checks ----------------------------------------------------------------

std::vector<GaugeHeader*> GaugesOf(const LinkageHead* linkage) {
  // The null-ended list of gauge pointers sits right after the LinkageHead. It is read without
  // bounds, and Load calls this only after CheckModule has found the list's null end inside the
  // module.
  auto* list =
      reinterpret_cast<GaugeHeader* const*>(reinterpret_cast<const char*>(linkage) + sizeof(LinkageHead));
  std::vector<GaugeHeader*> gauges;
  for (; *list; ++list) gauges.push_back(*list);
  return gauges;
}

namespace {

// Caps on every walk, so that a damaged module cannot keep a check going without end.
constexpr int kMaxGauges = 64;
constexpr int kMaxElements = 4096;
constexpr int kMaxMouseAreas = 4096;
constexpr int kMaxImports = 64;

// One Checker checks one module. gauges_ is filled with every gauge before any gauge is checked,
// version_ holds the header version of the gauge being checked, and visited_ is cleared for each
// gauge.
class Checker {
 public:
  Checker(const ObjectMemory& memory, const BitmapLookup& bitmaps) : mem_(memory), bitmaps_(bitmaps) {}

  std::string Module(const LinkageHead* linkage, const ImportPair* imports) {
    if (!Aligned(linkage)) return "Linkage is not aligned";
    if (!mem_.Readable(linkage, sizeof *linkage)) return "Linkage lies outside the module";
    if (linkage->linkage_id != kLinkageId) return "linkage_id is " + Hex(linkage->linkage_id) + ", not 0x13";
    if (!Code(reinterpret_cast<const void*>(linkage->module_init)) ||
        !Code(reinterpret_cast<const void*>(linkage->module_deinit)))
      return "module_init or module_deinit is not code of the module";
    if (std::string e = Imports(imports); !e.empty()) return e;
    auto* list =
        reinterpret_cast<GaugeHeader* const*>(reinterpret_cast<const char*>(linkage) + sizeof(LinkageHead));
    if (!Aligned(list)) return "gauge list is not aligned";
    // Names must be unique across the module, so FindGauge's lookup by name can match at most one
    // gauge.
    std::set<std::string> names;
    // The list may hold up to kMaxGauges gauges, its null end making the last of kMaxGauges + 1
    // entries read. All pointers are collected before any gauge is checked, so an element that
    // names a later gauge as its owner is still recognised.
    for (int i = 0;; ++i) {
      if (i > kMaxGauges)
        return "gauge list has no null reference within " + std::to_string(kMaxGauges) + " entries";
      if (!mem_.Readable(list + i, sizeof(void*))) return "gauge list runs out of the module";
      GaugeHeader* g = list[i];
      if (!g) {
        if (i == 0) return "gauge list is empty";
        break;
      }
      gauges_.insert(g);
    }
    // The first loop proved the list readable up to its null end, so walking it again needs no
    // further checks.
    for (int i = 0; list[i]; ++i) {
      std::string where = "gauge " + std::to_string(i + 1);
      std::string e = Gauge(list[i], &where);
      if (!e.empty()) return where + ": " + e;
      if (!names.insert(list[i]->name).second) return where + ": a second gauge named " + list[i]->name;
    }
    return "";
  }

 private:
  static std::string Hex(std::int64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
  }
  // A null routine is refused, not only one that points outside the module.
  bool Code(const void* p) const { return p && mem_.Code(p); }
  // The host reads records in place: each must sit on its type's boundary.
  template <typename T>
  static bool Aligned(const T* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
  }
  // The readability of each byte is checked before that byte is read. max counts the NUL, so a max
  // of 64 allows 63 characters.
  bool CString(const char* s, std::size_t max) const {
    for (std::size_t i = 0; i < max; ++i) {
      if (!mem_.Readable(s + i, 1)) return false;
      if (s[i] == '\0') return true;
    }
    return false;
  }

  // Reads up to kMaxImports + 1 pairs, the end pair (id 0 and a null table) included. Start later
  // writes the service table into each pair 0x0F, so at least one is required.
  std::string Imports(const ImportPair* imports) {
    if (!Aligned(imports)) return "ImportTable is not aligned";
    for (int i = 0;; ++i) {
      if (i > kMaxImports || !mem_.Readable(imports + i, sizeof *imports))
        return "ImportTable has no end pair";
      if (imports[i].import_id == 0 && !imports[i].table) break;
      if (imports[i].import_id == kImportServiceTable) has_service_pair_ = true;
    }
    if (!has_service_pair_) return "ImportTable has no pair 0x0F for the service table";
    return "";
  }

  std::string Gauge(GaugeHeader* g, std::string* where) {
    if (!Aligned(g)) return "header is not aligned";
    // Only the bytes before host_tail must lie in the module.
    if (!mem_.Readable(g, offsetof(GaugeHeader, host_tail))) return "header lies outside the module";
    if (!g->name || !CString(g->name, 64)) return "name is not a NUL-terminated text";
    *where += " '" + std::string(g->name) + "'";
    // Kept for Tree: the size of a string element, and whether icons are allowed, depend on the
    // version of the gauge that owns them.
    version_ = g->header_version;
    if (version_ != kHeaderVersion700 && version_ != kHeaderVersion800)
      return "header_version " + std::to_string(version_) + " (700 or 800 expected)";
    const void* routines[] = {
        reinterpret_cast<const void*>(g->query),      reinterpret_cast<const void*>(g->install),
        reinterpret_cast<const void*>(g->initialize), reinterpret_cast<const void*>(g->update),
        reinterpret_cast<const void*>(g->generate),   reinterpret_cast<const void*>(g->draw),
        reinterpret_cast<const void*>(g->kill)};
    for (const void* r : routines)
      if (!Code(r)) return "a gauge routine is missing or not code of the module";
    if (g->service_callback && !Code(reinterpret_cast<const void*>(g->service_callback)))
      return "service_callback is not code of the module";
    if (!Aligned(g->root_list)) return "root_list is not aligned";
    // The root list must be one face element followed by null, and both slots are read here.
    if (!mem_.Readable(g->root_list, 2 * sizeof(void*)) || !g->root_list[0])
      return "root_list does not hold the face";
    if (g->root_list[1]) return "root_list holds more than one element";
    // The element cap and the loop detection apply within one gauge's tree.
    visited_.clear();
    if (std::string e = Tree(g->root_list, 0); !e.empty()) return e;
    // The root's kind is read only now, after Tree has proved the element readable.
    if (g->root_list[0]->kind != kStaticImageKind) return "the root element is not a static image";
    return MouseList(g->mouse_list);
  }

  // Walks each null-ended list, then recurses into an element's next_list up to depth 64. An
  // element reached twice is refused, whether by a loop or by two lists sharing it.
  std::string Tree(ElementList list, int depth) {
    if (depth > 64) return "element tree deeper than 64";
    if (!Aligned(list)) return "an element list is not aligned";
    for (int i = 0;; ++i) {
      if (!mem_.Readable(list + i, sizeof(void*))) return "an element list has no null end";
      ElementBase* e = list[i];
      if (!e) return "";
      if (!Aligned(e)) return "an element is not aligned";
      if (!mem_.Readable(e, sizeof *e)) return "an element lies outside the module";
      if (!visited_.insert(e).second) return "the element tree loops back on itself";
      if (visited_.size() > kMaxElements) return "more than 4096 elements";
      // The element's number is its order of first visit across the gauge's whole tree, not its
      // place in this list.
      std::string at = " (element " + std::to_string(visited_.size()) + ")";
      const GaugeHeader* owner = e->gauge;  // by value: the field may be under-aligned
      if (!gauges_.count(owner)) return "an element's gauge is not a gauge of the module" + at;
      switch (e->kind) {
        case kStaticImageKind: {
          // The base record was checked above, and the full image record is checked now that its
          // kind is known.
          if (!mem_.Readable(e, sizeof(StaticImage))) return "a static image lies outside the module" + at;
          if (std::string b = BitmapOf(e->resource_id); !b.empty()) return b + at;
          break;
        }
        case kStringElementKind: {
          // A version-800 gauge lays out string elements in the larger StringElement800 record;
          // the StringElement fields read below lie within both layouts.
          std::size_t size = version_ == kHeaderVersion800 ? sizeof(StringElement800) : sizeof(StringElement);
          if (!mem_.Readable(e, size)) return "a string element lies outside the module" + at;
          auto* s = reinterpret_cast<StringElement*>(e);
          if (!Code(reinterpret_cast<const void*>(s->callback)))
            return "a string element has no callback" + at;
          // The face name must end within its fixed array, so it can be read as a C string.
          if (std::memchr(s->font_face, 0, sizeof s->font_face) == nullptr)
            return "a font_face is not NUL-terminated" + at;
          if (s->box_width < 0 || s->box_height < 0) return "a text box has a negative size" + at;
          break;
        }
        case kIconElementKind: {
          if (version_ != kHeaderVersion800) return "an icon element in a version-700 gauge" + at;
          if (!mem_.Readable(e, sizeof(IconElement))) return "an icon element lies outside the module" + at;
          auto* icon = reinterpret_cast<IconElement*>(e);
          if (!Code(reinterpret_cast<const void*>(icon->callback))) return "an icon has no callback" + at;
          if (icon->image_count < 1 || icon->image_count > 64)
            return "an icon's image_count is out of range" + at;
          break;
        }
        default:
          return "element kind " + std::to_string(e->kind) + " (0, 2 or 4 expected)" + at;
      }
      if (e->next_list)
        if (std::string sub = Tree(e->next_list, depth + 1); !sub.empty()) return sub;
    }
  }

  // DecodeBitmap sets why on every refusal, so an empty why means the bytes were not readable in
  // the module.
  std::string BitmapOf(std::int32_t id) {
    std::uint32_t size = 0;
    const unsigned char* dib = bitmaps_(id, &size);
    if (!dib) return "static image " + std::to_string(id) + " has no bitmap in the module";
    Bitmap bmp;
    std::string why;
    if (!mem_.Readable(dib, size) || !DecodeBitmap(dib, size, &bmp, &why))
      return "bitmap " + std::to_string(id) + ": " + (why.empty() ? "outside the module" : why);
    return "";
  }

  // The list must be one parent group, possibly nesting others, followed by an end entry. For
  // example, Parent, Child, EndOfParent, EndOfList takes depth to 1, then back to 0 at the third
  // entry, and the fourth must then end the list. A second Parent there is refused, and so is an
  // EndOfList while a group is still open.
  std::string MouseList(const MouseArea* area) {
    if (!area) return "mouse_list is null";
    if (!Aligned(area)) return "mouse_list is not aligned";
    int depth = 0;
    for (int i = 0;; ++i) {
      std::string at = " (mouse area " + std::to_string(i + 1) + ")";
      if (i >= kMaxMouseAreas || !mem_.Readable(area + i, sizeof *area))
        return "mouse list has no end-of-list entry" + at;
      const MouseArea& a = area[i];
      if (i == 0 && a.area_kind != kAreaParent) return "mouse list does not open with a parent" + at;
      if (i > 0 && depth == 0) {
        if (a.area_kind != kAreaEndOfList) return "mouse list holds more than one outer parent group" + at;
        return "";
      }
      switch (a.area_kind) {
        case kAreaParent:
          ++depth;
          break;
        case kAreaEndOfParent:
          // A surplus EndOfParent takes depth to 0, and the next entry must then end the list.
          --depth;
          break;
        case kAreaChild:
          if (!Code(reinterpret_cast<const void*>(a.handler.callback)))
            return "a child area has no handler" + at;
          if (a.area_width < 0 || a.area_height < 0) return "a child area has a negative size" + at;
          break;
        case kAreaTooltip:
          if (!a.handler.tooltip || !CString(a.handler.tooltip, 1024))
            return "a tooltip entry has no text" + at;
          break;
        case kAreaEndOfList:
          return "mouse list ends inside an open parent" + at;
        default:
          return "area_kind " + std::to_string(a.area_kind) + " (0 to 4 expected)" + at;
      }
    }
  }

  const ObjectMemory& mem_;
  const BitmapLookup& bitmaps_;
  std::set<const GaugeHeader*> gauges_;
  std::set<const ElementBase*> visited_;
  std::int32_t version_ = 0;
  bool has_service_pair_ = false;
};

}  // namespace

// A fresh Checker for each call, so no state carries over from another module.
std::string CheckModule(const LinkageHead* linkage, const ImportPair* imports, const BitmapLookup& bitmaps,
                        const ObjectMemory& memory) {
  return Checker(memory, bitmaps).Module(linkage, imports);
}

// ---- loading ---------------------------------------------------------------

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path) {
  // Once opened, the library is owned by m: every throw below runs ~LoadedModule, which closes it
  // without calling module_deinit, because started_ is still false.
  std::unique_ptr<LoadedModule> m(new LoadedModule);
  m->path_ = path;
  // The system's loader trusts the file's form: a truncated or damaged file
  // would fault while it is mapped, so its form is checked first.
  if (std::string e = platform::CheckLibraryFile(path); !e.empty()) throw LoadError(path + ": " + e);
  std::string error;
  m->handle_ = platform::OpenLibrary(path, &error);
  if (!m->handle_) throw LoadError(path + ": cannot load: " + error);
  // An export that is missing is reported only after all three lookups; the fault hooks export is
  // optional.
  m->linkage_ = static_cast<const LinkageHead*>(platform::FindSymbol(m->handle_, "Linkage"));
  m->imports_ = static_cast<ImportPair*>(platform::FindSymbol(m->handle_, "ImportTable"));
  m->fault_hooks_ = reinterpret_cast<SetFaultHooksFn>(platform::FindSymbol(m->handle_, kSetFaultHooksName));
  if (!m->linkage_) throw LoadError(path + ": exports no Linkage");
  if (!m->imports_) throw LoadError(path + ": exports no ImportTable");
  // The module's memory is taken from the object that holds Linkage, and every later check is
  // bounded by it.
  m->memory_ = ObjectMemory::Containing(m->linkage_);
  const ObjectMemory& memory = m->memory_;
  // The lookup's own routine is checked against the same memory before CheckModule calls it for
  // each static image.
  m->bitmaps_ = platform::LibraryBitmaps(m->handle_, memory, &error);
  if (!m->bitmaps_) throw LoadError(path + ": " + error);
  if (std::string e = CheckModule(m->linkage_, m->imports_, m->bitmaps_, memory); !e.empty())
    throw LoadError(path + ": " + e);
  if (m->fault_hooks_ && !memory.Code(reinterpret_cast<const void*>(m->fault_hooks_)))
    throw LoadError(path + ": SetFaultHooks is not code of the module");
  m->gauges_ = GaugesOf(m->linkage_);
  return m;
}

// Work in the other process reports back as text: "ok <count>" or "refused <message>". For
// example, "ok 3" returns 3. A LoadError from Load already starts with the path, and the text
// after the first 8 characters, "refused ", is rethrown as it came.
std::size_t LoadedModule::CheckApart(const std::string& path, const std::function<void()>& further) {
  // The file's form is checked here: that much is safe in this process.
  if (std::string e = platform::CheckLibraryFile(path); !e.empty()) throw LoadError(path + ": " + e);
  std::string answer, failure;
  const bool ended = platform::RunApart(
      [&path, &further]() -> std::string {
        try {
          const std::size_t gauges = Load(path)->gauges().size();
          if (further) further();
          return "ok " + std::to_string(gauges);
        } catch (const LoadError& e) {
          return std::string("refused ") + e.what();
        }
      },
      &answer, &failure);
  // The work did not finish, so the platform's account of how it ended is put into the message.
  if (!ended)
    throw LoadError(path + ": loading it " + failure +
                    " in the module's start-up code or the system's loader");
  if (answer.rfind("refused ", 0) == 0) throw LoadError(answer.substr(8));
  if (answer.rfind("ok ", 0) != 0) throw LoadError(path + ": the check gave no answer");
  return std::stoul(answer.substr(3));
}

bool LoadedModule::StillLoaded(const std::string& path) { return platform::LibraryStillLoaded(path); }

// Every pair 0x0F before the end pair receives the table, and this happens before module_init so
// that the module's start-up code can use it.
void LoadedModule::Start(const void* service_table) {
  for (ImportPair* p = imports_; p->import_id != 0 || p->table; ++p)
    if (p->import_id == kImportServiceTable) p->table = service_table;
  linkage_->module_init();
  started_ = true;
}

// module_deinit runs only if Start ran, and it runs before the library is closed.
LoadedModule::~LoadedModule() {
  if (started_) linkage_->module_deinit();
  if (handle_) platform::CloseLibrary(handle_);
}

std::string LoadedModule::name() const {
  // When there is no separator, npos + 1 wraps to 0. "/g/panel.v2.so" gives "panel", cut at the
  // first dot.
  std::string n = path_.substr(path_.find_last_of(platform::kPathSeparators) + 1);
  return n.substr(0, n.find('.'));
}

GaugeHeader* LoadedModule::FindGauge(const std::string& name) const {
  for (GaugeHeader* g : gauges_)
    if (name == g->name) return g;
  return nullptr;
}

// The decode's reason is dropped, and any failure simply reads as false.
bool LoadedModule::FindBitmap(std::int32_t resource_id, Bitmap* out) const {
  std::uint32_t size = 0;
  const unsigned char* dib = bitmaps_(resource_id, &size);
  std::string why;
  // Icons' bitmaps are looked up only now: the checks saw the static images'.
  return dib && memory_.Readable(dib, size) && DecodeBitmap(dib, size, out, &why);
}

}  // namespace host
