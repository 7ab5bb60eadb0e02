// The formatting floors: one update's texts of each gauge formatted with its
// readouts' formats and nothing else. A gauge's update through the host is
// measured beside its floor, and the whole panel's beside the sum.
#pragma once

#include <cstdio>

namespace bench {

// nav: three texts.
inline void FormatNavTexts(char (&out)[3][32], double v) {
  std::snprintf(out[0], sizeof out[0], "%5.2f", v * 0.0054931640625);
  std::snprintf(out[1], sizeof out[1], "%5.2f", v * 0.5);
  std::snprintf(out[2], sizeof out[2], "%5.2f", v * 0.25);
}

// autopilot: two texts.
inline void FormatAutopilotTexts(char (&out)[2][32], double v) {
  std::snprintf(out[0], sizeof out[0], "ALT %05d %05d", static_cast<int>(4500 + v), 5000);
  std::snprintf(out[1], sizeof out[1], "VS  %05d %05d", static_cast<int>(v * 0.5 * 0.76894453125), -500);
}

// us (extra 0): 42 texts; kt (extra 2): 44.
inline void FormatDataPanelTexts(char (&out)[48][32], double v, int extra) {
  int i = 0;
  for (int k = 0; k < 13; ++k) std::snprintf(out[i++], 32, "%5d", static_cast<int>(v * 3.28084));
  for (int k = 0; k < 19 + extra; ++k) std::snprintf(out[i++], 32, "%5.1f", v * 57.29578);
  for (int k = 0; k < 3; ++k) std::snprintf(out[i++], 32, "%5.2f", v * 0.0015889);
  std::snprintf(out[i++], 32, "%5.3f", v * 0.00004883);
  for (int k = 0; k < 3; ++k) std::snprintf(out[i++], 32, "%4dF", static_cast<int>(v - 459.7));
  std::snprintf(out[i++], 32, "%4dC", static_cast<int>((v - 492) * 0.5555555555555556));
  std::snprintf(out[i++], 32, "%4.1fF", v * 1.8 + 32);
  std::snprintf(out[i++], 32, "%5d", 7);
}

// Every text of the default panel once (nav, autopilot, us, kt), as one
// whole-panel update formats them; v and w move on as the panel's values do.
struct PanelTexts {
  char nav[3][32], autopilot[2][32], us[48][32], kt[48][32];
  double v = 0, w = 1.5;
  void FormatOnce() {
    FormatNavTexts(nav, v);
    FormatAutopilotTexts(autopilot, v);
    FormatDataPanelTexts(us, w, 0);
    FormatDataPanelTexts(kt, w, 2);
    v += 17.3;
    w = w > 50 ? 1.5 : w + 0.37;
  }
};

}  // namespace bench
