// What the host receives when a gauge's callback returns `v`. The 32-bit
// calling convention hands a double over on the x87 stack; a processor loads
// it there exactly whatever the precision control, but qemu-user rounds the
// load to it (to a float's 24 bits while the Windows tests hold the
// simulator's precision), so under emulation a result is compared as it
// came through. Elsewhere this is `v`.
#pragma once

#include <cstdint>

#include "host/sim/panel_host.h"

namespace host::testing {

inline double AsReturned(double v) {
#if defined(__i386__)
  const int bits = PanelHost::ModuleX87Precision();
  if (bits == 0) return v;
  const std::uint16_t module = bits == 24 ? 0x007F : bits == 53 ? 0x027F : 0x037F;
  std::uint16_t own;
  volatile double in = v, out = 0;
  asm volatile("fnstcw %0" : "=m"(own));
  asm volatile("fldcw %2\n\tfldl %1\n\tfstpl %0\n\tfldcw %3" : "=m"(out) : "m"(in), "m"(module), "m"(own));
  return out;
#else
  return v;
#endif
}

}  // namespace host::testing
