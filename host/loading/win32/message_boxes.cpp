/*
 * Closes message boxes without a user. A per-thread WH_CALLWNDPROCRET hook sees each dialog of
 * class "#32770" once its WM_INITDIALOG has been handled. The hook reads the caption, owner and
 * visible children into a ShownBox, hands it to the thread's stored callback, then posts IDOK.
 * AnswerMessageBoxes stores the callback, installs the hook once per thread, and makes the
 * "FS98MAIN" window once. Read compares each box's owner against that window.
 */
#include "host/loading/win32/message_boxes.h"

#include <windows.h>

namespace host::win32 {
namespace {

// Unlike the callback and hook, this window is not thread-local.
HWND main_window = nullptr;
thread_local std::function<void(const ShownBox&)> answer;
thread_local HHOOK hook = nullptr;

HWND MainWindow() {
  if (main_window) return main_window;
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = "FS98MAIN";
  RegisterClassA(&window_class);
  main_window = CreateWindowExA(0, "FS98MAIN", "Panel host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                nullptr, window_class.hInstance, nullptr);
  return main_window;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  // One extra byte for the terminator; the resize then keeps only the characters actually copied.
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK ReadChild(HWND child, LPARAM data) {
  auto* shown = reinterpret_cast<ShownBox*>(data);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  // Hidden children are skipped and enumeration goes on.
  if (!(style & WS_VISIBLE)) return TRUE;
  const std::string kind = ClassOf(child);
  if (kind == "Button") {
    shown->buttons.push_back(GetDlgCtrlID(child));
  } else if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
    // Compares the icon handle with the shared system exclamation icon.
    shown->warning_icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0)) ==
                          LoadIconA(nullptr, MAKEINTRESOURCEA(32515) /* IDI_EXCLAMATION */);
  } else if (kind == "Static") {
    // A later non-empty static text replaces an earlier one.
    if (std::string t = TextOf(child); !t.empty()) shown->text = t;
  }
  return TRUE;
}

ShownBox Read(HWND box) {
  ShownBox shown;
  shown.caption = TextOf(box);
  shown.owned_by_main_window = main_window && GetWindow(box, GW_OWNER) == main_window;
  EnumChildWindows(box, ReadChild, reinterpret_cast<LPARAM>(&shown));
  return shown;
}

// After the box's own WM_INITDIALOG: its texts, icon and buttons are set.
LRESULT CALLBACK AfterMessage(int code, WPARAM wparam, LPARAM lparam) {
  const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  if (code == HC_ACTION && m->message == WM_INITDIALOG && ClassOf(m->hwnd) == "#32770") {
    if (answer) answer(Read(m->hwnd));
    // Posting rather than sending lets the box finish showing before its loop takes the OK.
    PostMessageA(m->hwnd, WM_COMMAND, IDOK, 0);
  }
  // Passes the message on to any other hooks.
  return CallNextHookEx(hook, code, wparam, lparam);
}

}  // namespace

bool AnswerMessageBoxes(std::function<void(const ShownBox&)> seen) {
  answer = std::move(seen);
  // An installed hook is kept, so calling again only replaces `answer`.
  if (!hook) hook = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
  return MainWindow() != nullptr && hook != nullptr;
}

}  // namespace host::win32
