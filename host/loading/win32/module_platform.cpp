// Modules as 32-bit Windows DLLs (.gau): LoadLibraryA, GetProcAddress, and
// the bitmaps as RT_BITMAP resources, as the simulator reads them.
#include "host/loading/module_platform.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "host/loading/module_file.h"
#include "host/loading/win32/message_boxes.h"

namespace host {

// The sections of the PE image that holds the address.
ObjectMemory ObjectMemory::Containing(const void* address) {
  ObjectMemory memory;
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module))
    return memory;
  auto base = reinterpret_cast<std::uintptr_t>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    std::uintptr_t begin = base + section->VirtualAddress;
    memory.ranges_.push_back({begin, begin + section->Misc.VirtualSize,
                              (section->Characteristics & IMAGE_SCN_MEM_READ) != 0,
                              (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
  }
  return memory;
}

const char* ModuleFileSuffix() { return ".gau"; }

namespace platform {

const char* const kPathSeparators = "/\\";

std::string CheckLibraryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot load: cannot read the file";
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CheckPeFile(bytes, kPeI386);
}

void* OpenLibrary(const std::string& path, std::string* error) {
  std::string open_path = path.find_first_of(kPathSeparators) == std::string::npos ? ".\\" + path : path;
  // No "cannot load" dialog of the system: the error comes back to the caller.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA(open_path.c_str());
  DWORD code = GetLastError();
  SetErrorMode(previous);
  if (!library) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    std::string why = text;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    *error = "error " + std::to_string(code) + (why.empty() ? "" : ": " + why);
  }
  return library;
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool LibraryStillLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

BitmapLookup LibraryBitmaps(void* library, const ObjectMemory&, std::string*) {
  auto module = static_cast<HMODULE>(library);
  return [module](std::int32_t id, std::uint32_t* size) -> const unsigned char* {
    *size = 0;
    if (id < 0 || id > 0xFFFF) return nullptr;  // a resource number is 16 bits
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return nullptr;
    *size = SizeofResource(module, found);
    return static_cast<const unsigned char*>(LockResource(loaded));
  };
}

// No fork: the work runs here. The system's loader checks a DLL's form and
// runs DllMain under its own exception handler.
bool RunApart(const std::function<std::string()>& work, std::string* answer, std::string*) {
  *answer = work();
  return true;
}

// The fault box: owned by the host's "FS98MAIN" window, read and closed
// with OK as soon as it is up, as a user at the panel would.
void TakeFaultMessages(void (*shown)(const char* text, const char* caption)) {
  win32::AnswerMessageBoxes(
      [shown](const win32::ShownBox& box) { shown(box.text.c_str(), box.caption.c_str()); });
}

}  // namespace platform
}  // namespace host
