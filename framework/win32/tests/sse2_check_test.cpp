// Loads each module named on the command line as the simulator does and
// says "loaded" or "refused", with the text of any message box it showed.
// Built without SSE, so that it runs on the processors the modules refuse:
// run under an emulated Pentium III it shows what their users would meet.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

char box_text[1024];
HHOOK hook;

BOOL CALLBACK ReadStatic(HWND child, LPARAM) {
  char kind[16] = "";
  GetClassNameA(child, kind, sizeof kind);
  char text[sizeof box_text] = "";
  if (lstrcmpiA(kind, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0)
    std::memcpy(box_text, text, sizeof text);
  return TRUE;
}

// Answers a message box as a user would once it is up, keeping its text: a
// hook of this thread, which shows the box from the module's entry point.
LRESULT CALLBACK AfterMessage(int code, WPARAM wparam, LPARAM lparam) {
  const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  if (code == HC_ACTION && m->message == WM_INITDIALOG) {
    EnumChildWindows(m->hwnd, ReadStatic, 0);
    PostMessageA(m->hwnd, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(hook, code, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  hook = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
  for (int i = 1; i < argc; ++i) {
    box_text[0] = '\0';
    HMODULE module = LoadLibraryA(argv[i]);
    std::printf("%s: %s%s%s\n", argv[i], module ? "loaded" : "refused", box_text[0] ? ": " : "", box_text);
    if (module) FreeLibrary(module);
  }
  std::fflush(stdout);
  return 0;
}
