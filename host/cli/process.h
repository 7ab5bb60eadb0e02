// What the command line needs from the operating system, behind one header;
// the POSIX side is in posix/process.cpp.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace host::cli {

// The folder that holds the panelhost program.
std::string ExecutableDir();

// Whether standard error is a terminal (progress lines go there only then).
bool StderrIsTerminal();
// Whether standard output is a terminal (colours go there only then).
bool StdoutIsTerminal();

// A fresh secret of 128 bits in 22 URL-safe characters, from the system's
// random source. Throws std::runtime_error when it has none.
std::string RandomToken();

// Makes `folder` (with its parents) and works in it from then on. Returns an
// empty string, or why it could not.
std::string EnterFolder(const std::string& folder);

// Whether the host names the folder of the gauges' crash log
// (--crash-log-folder): Linux modules ask it; a Windows module writes its
// log where the simulator's users look for it (the root of C:, or
// %LOCALAPPDATA%\Corvel\), whatever the host says.
bool HostNamesCrashLogFolder();

// A write past the file-size limit fails with an error the writer handles
// instead of ending the process.
void KeepRunningPastFileSizeLimit();

// A new folder only this user may enter, in the system's folder for
// temporary files, named `prefix` and this process's id; those of the
// same prefix left by a process that is gone are removed. Throws
// std::runtime_error.
std::string MakePrivateFolder(const std::string& prefix);

// Runs a program (argv[0] its path) with stop signals as a program starts
// with them, and waits for it: its exit status (128 + the signal that ended
// it), what it wrote to standard output and error in *output.
int RunProgram(const std::vector<std::string>& argv, std::string* output);

// SIGINT and SIGTERM, blocked in every thread started after Block() and
// waited for by one of them.
class StopSignals {
 public:
  void Block();
  // True once a stop signal arrived; waits at most `wait`.
  bool Wait(std::chrono::milliseconds wait);
};

}  // namespace host::cli
