// Loading a gauge module and checking it before anything in it is called.
// A module that breaks a rule is refused with "<file>: <rule>", never used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/gauge_records.h"
#include "framework/fault_hooks_abi.h"

namespace host {

class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The address ranges of one loaded object, so that the checks read only
// memory that belongs to it.
class ObjectMemory {
 public:
  // The object (shared library or program) that holds `address`.
  static ObjectMemory Containing(const void* address);
  // Exactly these bytes, readable and taken for code: records laid out in
  // memory by a test or fuzzer, whose routines are never called.
  static ObjectMemory Covering(const void* begin, std::size_t size);
  bool Readable(const void* p, std::size_t n) const;
  bool Code(const void* p) const;

 private:
  struct Range {
    std::uintptr_t begin, end;
    bool read, exec;
  };
  std::vector<Range> ranges_;
};

// A decoded bitmap resource: info header, optional palette, bottom-up rows.
struct Bitmap {
  int width = 0, height = 0, bits_per_pixel = 0;
  const unsigned char* palette = nullptr;  // BGRX entries (8-bit only)
  const unsigned char* pixels = nullptr;
  int stride = 0;
  bool top_down = false;
  // Colour of pixel (x, y) from the top-left, as 0x00RRGGBB.
  std::uint32_t Rgb(int x, int y) const;
};
bool DecodeBitmap(const unsigned char* dib, std::uint32_t size, Bitmap* out, std::string* why);

// A module's bitmap by resource number: the bitmap without its file header,
// its length in *size; null when the module holds none of that number.
// Linux modules export a lookup; Windows modules carry bitmap resources.
using BitmapLookup = std::function<const unsigned char*(std::int32_t resource_id, std::uint32_t* size)>;

// The file name ending of a module on this platform: ".so", or ".gau".
const char* ModuleFileSuffix();

// Checks the records reached from a module's exports; returns the broken rule,
// or an empty string when the module may be used.
std::string CheckModule(const LinkageHead* linkage, const ImportPair* imports, const BitmapLookup& bitmaps,
                        const ObjectMemory& memory);

// The gauge headers listed after a Linkage head, up to the null reference.
std::vector<GaugeHeader*> GaugesOf(const LinkageHead* linkage);

class LoadedModule {
 public:
  // Throws LoadError naming the file and the broken rule.
  static std::unique_ptr<LoadedModule> Load(const std::string& path);
  // Loads, checks and unloads the module apart from this process where the
  // platform can: the system's loader runs the module's own start-up code,
  // which no check of the file can vouch for. The number of its gauges, or
  // LoadError naming the file and the broken rule. `further`, if given, runs
  // there after the module loaded (it may load it again to work it), and
  // refuses it by throwing LoadError.
  static std::size_t CheckApart(const std::string& path, const std::function<void()>& further = {});
  // Whether a module once loaded from `path` is still mapped into this
  // process after it was unloaded.
  static bool StillLoaded(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& path() const { return path_; }
  std::string name() const;  // file name without folder and extension
  const LinkageHead* linkage() const { return linkage_; }
  ImportPair* imports() const { return imports_; }
  const std::vector<GaugeHeader*>& gauges() const { return gauges_; }
  GaugeHeader* FindGauge(const std::string& name) const;
  // The module's bitmap with this number, or false when it holds none.
  bool FindBitmap(std::int32_t resource_id, Bitmap* out) const;

  // Hands the module's fault trap the host's hooks; a module without the
  // export keeps its defaults.
  void SetFaultHooks(const FaultHooks* hooks) const {
    if (fault_hooks_) fault_hooks_(hooks);
  }

  // Writes the service table into pair 0x0F and calls module_init; the
  // destructor calls module_deinit before unloading.
  void Start(const void* service_table);

 private:
  LoadedModule() = default;
  std::string path_;
  void* handle_ = nullptr;
  const LinkageHead* linkage_ = nullptr;
  ImportPair* imports_ = nullptr;
  BitmapLookup bitmaps_;
  ObjectMemory memory_;
  SetFaultHooksFn fault_hooks_ = nullptr;  // optional export
  std::vector<GaugeHeader*> gauges_;
  bool started_ = false;
};

}  // namespace host
