// Reading a whole file that a person wrote (a panel, a scenario).
#pragma once

#include <string>

namespace host {

// The file's bytes in *text; false when it cannot be opened or read.
bool ReadTextFile(const std::string& path, std::string* text);

// parse(text, path) of the file's text; a file that cannot be read throws
// Error("<path>:0: cannot open <what>").
template <typename Error, typename Parse>
auto ParseTextFile(const std::string& path, const char* what, Parse parse) {
  std::string text;
  if (!ReadTextFile(path, &text)) throw Error(path + ":0: cannot open " + what);
  return parse(text, path);
}

}  // namespace host
