// The Windows test host plays the simulator and its user for message boxes:
// it owns a window of the simulator's main window class, which a gauge's
// fault box takes as owner, and it reads and closes every message box that
// its thread shows, at once, so that tests run unattended.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host::win32 {

struct ShownBox {
  std::string caption, text;
  bool owned_by_main_window = false;  // owner: the window of class "FS98MAIN"
  bool warning_icon = false;          // the exclamation icon (MB_ICONEXCLAMATION)
  std::vector<int> buttons;           // ids of the push buttons offered, in child order
};

// Makes (once per process) a hidden top-level window of class "FS98MAIN",
// and from now on hands each message box the calling thread shows to `seen`
// as soon as the box is set up, then closes it with OK (the box has been
// created and shown, and its caller goes on as after a click). Calling again
// replaces `seen`. Returns false where no window can be made (no display):
// message boxes cannot be shown there at all.
bool AnswerMessageBoxes(std::function<void(const ShownBox&)> seen);

}  // namespace host::win32
