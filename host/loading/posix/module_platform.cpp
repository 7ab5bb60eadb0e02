// Modules as ELF shared objects: dlopen, and the bitmaps through the lookup
// that every module exports.
#include "host/loading/module_platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/posix/module_bitmaps.h"
#include "host/loading/module_file.h"

namespace host {

// Walks every loaded object with dl_iterate_phdr and gathers the PT_LOAD segments of each into
// ranges, with their read and execute flags. It returns the ranges of the first object that has a
// segment holding the address, or a default result if no object does.
ObjectMemory ObjectMemory::Containing(const void* address) {
  struct Search {
    std::uintptr_t address;
    ObjectMemory result;
  } search{reinterpret_cast<std::uintptr_t>(address), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        std::vector<Range> ranges;
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          // dlpi_addr is the object's load bias, so a bias of 0x7f0000000000 and a p_vaddr of
          // 0x1000 give a segment starting at 0x7f0000001000. The end uses p_memsz, which takes in
          // zero-filled memory past the file's bytes.
          std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          Range r{begin, begin + ph.p_memsz, (ph.p_flags & PF_R) != 0, (ph.p_flags & PF_X) != 0};
          if (s->address >= r.begin && s->address < r.end) holds = true;
          ranges.push_back(r);
        }
        // Returning 0 moves dl_iterate_phdr on to the next object, and returning 1 stops the walk,
        // so later objects never overwrite the result.
        if (!holds) return 0;
        s->result.ranges_ = std::move(ranges);
        return 1;
      },
      &search);
  return search.result;
}

const char* ModuleFileSuffix() { return ".so"; }

namespace platform {

const char* const kPathSeparators = "/";

#if defined(__x86_64__)
const ElfTarget& kHostElf = kElfX86_64;
#else
#error "no ELF target for this machine in host/loading/module_file.h"
#endif

// Reads the whole file into memory and hands the bytes to CheckElfFile against the host's ELF
// target. Each failure before that point is returned as text beginning "cannot load: ".
std::string CheckLibraryFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot load: ") + std::strerror(errno);
  struct stat st {};
  std::string bytes;
  std::string error;
  if (fstat(fd, &st) != 0) {
    error = std::string("cannot load: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "cannot load: not a regular file";
  } else {
    // An empty file gives zero bytes here, and CheckElfFile then judges an empty string.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A read of zero bytes means end of file, and any other error also ends the loop, keeping
      // what was read so far.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank while read is checked as it now is.
    bytes.resize(got);
  }
  close(fd);
  return error.empty() ? CheckElfFile(bytes, kHostElf) : error;
}

// dlopen treats a name without a slash as a library to search for, not as a file, so a bare name
// is made relative to the working directory. RTLD_NOW resolves every symbol at open, so a missing
// one fails here rather than at the first call.
void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL keeps modules from seeing each other.
  std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    *error = e ? e : "unknown error";
  }
  return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

bool LibraryStillLoaded(const std::string& path) {
  // This needs the same "./" rule as OpenLibrary, or the name would not match the object that is
  // already open.
  const std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(open_path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library) return false;
  dlclose(library);  // the count RTLD_NOLOAD took
  return true;
}

// Gives the module's ModuleBitmap export, or returns empty and sets error. dlsym on a handle also
// searches the library's dependencies, so the address must also fall in code of this module's own
// memory.
BitmapLookup LibraryBitmaps(void* library, const ObjectMemory& memory, std::string* error) {
  auto lookup = reinterpret_cast<ModuleBitmapFn>(dlsym(library, "ModuleBitmap"));
  if (!lookup) {
    *error = "exports no ModuleBitmap lookup";
    return {};
  }
  if (!memory.Code(reinterpret_cast<const void*>(lookup))) {
    *error = "ModuleBitmap is not code of the module";
    return {};
  }
  return lookup;
}

// Runs work in a forked child and passes its text back through a pipe. A crash, a signal or a
// nonzero exit in the child becomes failure text rather than ending the host. Only a child that
// exits with status 0 fills answer.
bool RunApart(const std::function<std::string()>& work, std::string* answer, std::string* failure) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    *failure = std::string("cannot check apart: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  if (child < 0) {
    *failure = std::string("cannot check apart: ") + std::strerror(errno);
    close(channel[0]);
    close(channel[1]);
    return false;
  }
  if (child == 0) {
    close(channel[0]);
    // SIGALRM's default action kills the child, and the WIFSIGNALED branch below then reports it.
    alarm(30);  // start-up code that never ends is stopped, and so refused
    const std::string said = work();
    for (std::size_t put = 0; put < said.size();) {
      ssize_t n = write(channel[1], said.data() + put, said.size() - put);
      if (n < 0 && errno == EINTR) continue;
      // A failed write exits with status 3, so the parent never accepts a partial answer.
      if (n <= 0) _exit(3);
      put += static_cast<std::size_t>(n);
    }
    _exit(0);  // no exit handlers: they are the parent's
  }
  // The parent's copy of the write end must be closed, or the read below would never see end of
  // file after the child exits.
  close(channel[1]);
  std::string said;
  char buffer[4096];
  for (;;) {
    // The pipe is drained before waitpid, because a child writing more than the pipe holds would
    // block forever while the parent waited.
    ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  // The wait is retried after a signal interrupts it, so status always comes from the child's real
  // end.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    *answer = said;
    return true;
  }
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    const char* name = strsignal(signal_number);
    *failure = "stopped on signal " + std::to_string(signal_number) + " (" + (name ? name : "unknown") + ")";
  } else {
    // A sanitizer ends a faulting process with a status of its own.
    *failure = "ended with status " + std::to_string(WEXITSTATUS(status));
  }
  return false;
}

// Linux modules report through SetFaultHooks.
void TakeFaultMessages(void (*)(const char*, const char*)) {}

}  // namespace platform
}  // namespace host
