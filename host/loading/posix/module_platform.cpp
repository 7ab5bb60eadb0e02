// Modules as ELF shared objects: dlopen, and the bitmaps through the lookup
// that every module exports.
#include "host/loading/module_platform.h"

#include <dlfcn.h>
#include <link.h>

#include "framework/posix/module_bitmaps.h"

namespace host {

ObjectMemory ObjectMemory::Containing(const void* address) {
  struct Search {
    std::uintptr_t address;
    ObjectMemory result;
  } search{reinterpret_cast<std::uintptr_t>(address), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        std::vector<Range> ranges;
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          Range r{begin, begin + ph.p_memsz, (ph.p_flags & PF_X) != 0};
          if (s->address >= r.begin && s->address < r.end) holds = true;
          ranges.push_back(r);
        }
        if (!holds) return 0;
        s->result.ranges_ = std::move(ranges);
        return 1;
      },
      &search);
  return search.result;
}

const char* ModuleFileSuffix() { return ".so"; }

namespace platform {

const char* const kPathSeparators = "/";

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL keeps modules from seeing each other.
  std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    *error = e ? e : "unknown error";
  }
  return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

BitmapLookup LibraryBitmaps(void* library, std::string* error) {
  auto lookup = reinterpret_cast<ModuleBitmapFn>(dlsym(library, "ModuleBitmap"));
  if (!lookup) {
    *error = "exports no ModuleBitmap lookup";
    return {};
  }
  return lookup;
}

// Linux modules report through SetFaultHooks.
void TakeFaultMessages(void (*)(const char*, const char*)) {}

}  // namespace platform
}  // namespace host
