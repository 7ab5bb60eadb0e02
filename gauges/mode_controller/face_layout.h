// Where things stand on the autopilot's 600 x 600 face, in face pixels from
// its top-left corner: shared by the gauge's records and the program that
// draws its bitmaps, so the printed legends lie exactly under the lamps.
#pragma once

namespace mode_controller {

struct FaceBox {
  int x, y, width, height;
};

inline constexpr int kFaceSize = 600;
inline constexpr int kFaceBitmap = 5120;
inline constexpr int kOverlayBitmap = 9824;
inline constexpr int kLampSize = 70;
inline constexpr int kCornerCut = 60;  // the bezel's cut-off corners, along each edge

// The display window: x 77-522, y 146-456.
inline constexpr FaceBox kDisplay = {77, 146, 446, 311};

// The twelve annunciators in chain order: top row then bottom row.
struct AnnunciatorPlace {
  const char* legend;
  int resource_id;  // the lit image; resource_id + 1 is never held
  int x, y;
};
inline constexpr AnnunciatorPlace kAnnunciators[12] = {
    {"ON", 5152, 87, 159},   {"HDG", 5296, 158, 159}, {"NAV", 5184, 229, 159}, {"APR", 5200, 301, 159},
    {"REV", 5216, 372, 159}, {"LVL", 5280, 443, 159}, {"FD", 5232, 87, 370},   {"YD", 5248, 158, 370},
    {"GPS", 5328, 229, 370}, {"ALT", 5168, 301, 370}, {"ATT", 5264, 372, 370}, {"HLD", 5312, 443, 370},
};

// The push-button zones, in the order of their legends above: a round
// button is centred in each.
inline constexpr FaceBox kButtons[12] = {
    {100, 14, 50, 50},  {170, 14, 50, 50},  {240, 14, 50, 50},  {310, 14, 50, 50},
    {380, 14, 50, 50},  {450, 14, 50, 50},  {100, 537, 50, 50}, {170, 537, 50, 50},
    {240, 537, 50, 50}, {310, 537, 50, 50}, {380, 537, 50, 50}, {450, 537, 50, 50},
};
inline constexpr int kButtonRadius = 21;

}  // namespace mode_controller
