// The formatting floors: one update's texts of each gauge formatted with its
// readouts' formats and nothing else, fractions by the modules' own
// gauge::AppendFixed, whole numbers by snprintf as theirs. A gauge's update through the host is
// measured beside its floor, and the whole panel's beside the sum.
#pragma once

#include <cstdio>
#include <cstring>

#include "framework/gauge_module.h"

namespace bench {

// nav: three texts.
inline void FormatNavTexts(char (&out)[3][32], double v) {
  gauge::AppendFixed(out[0], sizeof out[0], v * 0.0054931640625, 5, 2);
  gauge::AppendFixed(out[1], sizeof out[1], v * 0.5, 5, 2);
  gauge::AppendFixed(out[2], sizeof out[2], v * 0.25, 5, 2);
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
  for (int k = 0; k < 19 + extra; ++k) gauge::AppendFixed(out[i++], 32, v * 57.29578, 5, 1);
  for (int k = 0; k < 3; ++k) gauge::AppendFixed(out[i++], 32, v * 0.0015889, 5, 2);
  gauge::AppendFixed(out[i++], 32, v * 0.00004883, 5, 3);
  for (int k = 0; k < 3; ++k) std::snprintf(out[i++], 32, "%4dF", static_cast<int>(v - 459.7));
  std::snprintf(out[i++], 32, "%4dC", static_cast<int>((v - 492) * 0.5555555555555556));
  std::strcpy(gauge::AppendFixed(out[i], 31, v * 1.8 + 32, 4, 1), "F");
  ++i;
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
