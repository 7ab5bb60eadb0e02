// The library entry point of every Windows gauge module. The modules keep no
// per-process or per-thread state of their own to set up, so every load and
// unload notification simply succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
