// What loading a module needs from the platform: opening the library, finding
// its exports and its bitmaps, and (ObjectMemory::Containing, defined beside
// these) the memory ranges of a loaded object.
#pragma once

#include <functional>
#include <string>

#include "host/loading/module_loader.h"

namespace host::platform {

// Characters that end a folder in a module path.
extern const char* const kPathSeparators;

// The broken rule of the library file's form (host/loading/module_file.h),
// "cannot load: <reason>" when it cannot be read, or empty when the system's
// loader may open it.
std::string CheckLibraryFile(const std::string& path);

// The opened library, or null with the platform's reason in *error. A path
// without a folder names a file in the current folder, never one found on the
// library search path.
void* OpenLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
// Whether the library at `path` is still mapped into this process (after its
// last close: the system may keep it, as glibc does one with thread-local
// destructors or unique symbols).
bool LibraryStillLoaded(const std::string& path);

// The way to the library's bitmaps, or an empty function with the broken
// rule in *error. `memory` is the library's own: a lookup the host calls
// must be code of it.
BitmapLookup LibraryBitmaps(void* library, const ObjectMemory& memory, std::string* error);

// Runs `work` apart from this process where the platform can (a child
// process), so that a module whose own start-up code faults cannot take the
// caller down; true with what `work` returned in *answer, or false with how
// it ended in *failure. Elsewhere it runs here.
bool RunApart(const std::function<std::string()>& work, std::string* answer, std::string* failure);

// Where a module reports a fault by the system's own means (a message box on
// Windows), the host reads each message as it is shown and hands it to
// `shown` on the thread that showed it. Nothing to do where modules report
// through the hooks the host hands them.
void TakeFaultMessages(void (*shown)(const char* text, const char* caption));

}  // namespace host::platform
