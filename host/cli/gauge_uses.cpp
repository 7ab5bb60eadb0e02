#include "host/cli/gauge_uses.h"

#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>

#include "host/loading/module_platform.h"

namespace host::cli {

void InScratchFolder(const std::function<void()>& work) {
  std::error_code error;
  const std::filesystem::path started = std::filesystem::current_path(error);
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path(error) / ("panelhost-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(scratch, error);
  std::filesystem::current_path(scratch, error);
  struct Back {
    const std::filesystem::path &started, &scratch;
    ~Back() {
      std::error_code e;
      std::filesystem::current_path(started, e);
      std::filesystem::remove_all(scratch, e);
    }
  } back{started, scratch};
  work();
}

GaugeUsage UsesApart(const std::vector<std::string>& module_paths) {
  std::vector<std::string> absolute;
  for (const std::string& p : module_paths) absolute.push_back(std::filesystem::absolute(p).string());
  std::string answer, failure;
  const bool ended = platform::RunApart(
      [&]() -> std::string {
        std::string lines = "ok\n";
        try {
          InScratchFolder([&] {
            PanelHost host;
            for (const auto& [key, users] : WhatGaugesUse(host, absolute))
              for (const std::string& user : users) lines += key + "\t" + user + "\n";
          });
        } catch (const std::exception& e) {
          return std::string("refused ") + e.what();
        }
        return lines;
      },
      &answer, &failure);
  if (!ended) throw LoadError("working the gauges " + failure);
  if (answer.rfind("refused ", 0) == 0) throw LoadError(answer.substr(8));
  GaugeUsage uses;
  std::istringstream in(answer);
  std::string line;
  std::getline(in, line);  // ok
  while (std::getline(in, line))
    if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
      uses[line.substr(0, tab)].insert(line.substr(tab + 1));
  return uses;
}

}  // namespace host::cli
