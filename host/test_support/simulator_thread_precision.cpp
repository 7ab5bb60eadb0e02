// Windows test programs call the modules as the simulator's panel thread
// does: with the x87 control word Direct3D 9 leaves there (24-bit precision,
// round to nearest), where a program's own start-up leaves 64 bits.
#include <gtest/gtest.h>

#include "host/sim/panel_host.h"

namespace {

class SimulatorThreadPrecision : public testing::Environment {
  void SetUp() override { ASSERT_TRUE(host::PanelHost::SetModuleX87Precision(24)); }
};

[[maybe_unused]] testing::Environment* const kPrecision =
    testing::AddGlobalTestEnvironment(new SimulatorThreadPrecision);

}  // namespace
