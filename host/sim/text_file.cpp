/*
 * Reads a whole file in binary mode, so its bytes arrive unchanged, with no newline translation.
 */
#include "host/sim/text_file.h"

#include <fstream>
#include <sstream>

namespace host {

bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream all;
  all << in.rdbuf();
  *text = all.str();
  return !in.bad();
}

}  // namespace host
