// The library entry point of every Windows gauge module. The modules keep no
// per-process or per-thread state of their own to set up, so every
// notification succeeds, but for one: the modules' code is compiled for SSE2,
// and on a processor without it (a Pentium III, an Athlon XP) their first
// callback would stop the simulator with an illegal instruction. The load is
// refused instead, after a message box that says why. This file alone is
// compiled without SSE2 (framework/CMakeLists.txt), and the C runtime's
// start-up before it uses none.
#include <cpuid.h>
#include <windows.h>

namespace {

// The processor's own word (CPUID leaf 1, EDX bit 26): every Windows that
// runs the simulators saves the SSE registers of a thread.
bool HasSse2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2) != 0;
}

void RefuseWithoutSse2(HINSTANCE module) {
  char path[MAX_PATH] = "This gauge module";
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n >= sizeof path) lstrcpyA(path, "This gauge module");
  char text[MAX_PATH + 400];
  wsprintfA(text,
            "%s needs a processor with SSE2 (Intel Pentium 4, Pentium M, Core or later; AMD Athlon 64 or "
            "later). This processor has none, so its gauges are not loaded and stay blank; the simulator "
            "goes on without them.",
            path);
  MessageBoxA(nullptr, text, "Corvel gauges", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH && !HasSse2()) {
    RefuseWithoutSse2(module);
    return FALSE;
  }
  return TRUE;
}
