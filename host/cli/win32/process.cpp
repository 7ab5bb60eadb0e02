/*
 * Windows forms of the host's process helpers: the executable's folder, whether stderr is a
 * console, entering a working folder, and console stop events turned into a flag.
 * StopSignals::Block must run before Wait can ever see a stop.
 */
#include "host/cli/process.h"

#include <windows.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace host::cli {
namespace {

std::atomic<bool> stop_asked{false};

BOOL WINAPI OnConsoleStop(DWORD) {
  stop_asked = true;
  return TRUE;  // handled: the run ends as its end would
}

}  // namespace

std::string ExecutableDir() {
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  // Zero means failure and a full buffer may hold a cut-off path; in both cases the current folder
  // stands in.
  if (n == 0 || n >= sizeof buf) return ".";
  std::string p(buf, n);
  const std::size_t cut = p.find_last_of("\\/");
  return cut == std::string::npos ? "." : p.substr(0, cut);
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string EnterFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ec.message();
  std::filesystem::current_path(folder, ec);
  return ec ? ec.message() : std::string();
}

bool HostNamesCrashLogFolder() { return false; }

// Windows has no file-size limit signal.
void KeepRunningPastFileSizeLimit() {}

void StopSignals::Block() { SetConsoleCtrlHandler(OnConsoleStop, TRUE); }

bool StopSignals::Wait(std::chrono::milliseconds wait) {
  // A stop that arrives during the sleep is seen only when the sleep ends.
  if (!stop_asked && wait.count() > 0) std::this_thread::sleep_for(wait);
  return stop_asked;
}

}  // namespace host::cli
