// Reading a whole file that a person wrote (a panel, a scenario).
#pragma once

#include <string>

namespace host {

// The file's bytes in *text; false when it cannot be opened or read.
bool ReadTextFile(const std::string& path, std::string* text);

}  // namespace host
