// What every fuzzer of a file a person writes asks of a refusal, and how it
// says that a promise was broken (libFuzzer keeps the input that aborts).
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_checks {

[[noreturn]] inline void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// True for "<file>:<line>: <message>".
inline bool FileLineMessage(const std::string& what, const char* file) {
  const std::string head = std::string(file) + ":";
  if (what.rfind(head, 0) != 0) return false;
  std::size_t i = head.size();
  while (i < what.size() && std::isdigit(static_cast<unsigned char>(what[i]))) ++i;
  return i > head.size() && what.compare(i, 2, ": ") == 0 && what.size() > i + 2;
}

}  // namespace fuzz_checks
