// nav rendered in known states, held against reference/*.png
// (host/test_support/reference_render.h says how to rewrite them).
#include <gtest/gtest.h>

#include "host/test_support/reference_render.h"

namespace host::testing {
namespace {

// Each case gives its reference name, the gauge "nav", a render scale and a set-up that sets three
// values and updates before the comparison.
const ReferenceCase kReferences[] = {
    {"nav_zeros", "nav", 2,
     [](PanelHost& h, GaugeInstance&) {
       // All three values zero.
       SetAndUpdate(h, {{25, 0}, {45, 0}, {550, 0}});
     }},
    {"nav_flying", "nav", 2,
     [](PanelHost& h, GaugeInstance&) {
       SetAndUpdate(h, {{25, 16384}, {45, 45.5}, {550, 271.5}});
     }},
    {"nav_six_characters", "nav", 2,
     [](PanelHost& h, GaugeInstance&) {
       SetAndUpdate(h, {{25, 65535}, {45, -5.25}, {550, -123.45}});
     }},
    {"nav_scaled_1_5", "nav", 1.5,
     [](PanelHost& h, GaugeInstance&) {
       // The only case at scale 1.5; the other three render at 2.
       SetAndUpdate(h, {{25, 8192}, {45, 90}, {550, 12.5}});
     }},
};

TEST(ReferenceRender, NavInKnownStates) {
  // Every case loads the same module; MODULES_DIR and REFERENCE_DIR must be string-literal macros,
  // since the path is joined by literal concatenation.
  for (const ReferenceCase& c : kReferences)
    ExpectLooksLike(MODULES_DIR "/bearing_readout.so", REFERENCE_DIR, c);
}

}  // namespace
}  // namespace host::testing
