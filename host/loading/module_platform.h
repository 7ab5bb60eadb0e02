// What loading a module needs from the platform: opening the library, finding
// its exports and its bitmaps, and (ObjectMemory::Containing, defined beside
// these) the memory ranges of a loaded object.
#pragma once

#include <string>

#include "host/loading/module_loader.h"

namespace host::platform {

// Characters that end a folder in a module path.
extern const char* const kPathSeparators;

// The opened library, or null with the platform's reason in *error. A path
// without a folder names a file in the current folder, never one found on the
// library search path.
void* OpenLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// The way to the library's bitmaps, or an empty function with the broken
// rule in *error.
BitmapLookup LibraryBitmaps(void* library, std::string* error);

// Where a module reports a fault by the system's own means (a message box on
// Windows), the host reads each message as it is shown and hands it to
// `shown` on the thread that showed it. Nothing to do where modules report
// through the hooks the host hands them.
void TakeFaultMessages(void (*shown)(const char* text, const char* caption));

}  // namespace host::platform
