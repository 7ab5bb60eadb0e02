// Counts heap allocations made anywhere in the process (malloc and friends,
// so operator new and the C library's own are both seen).
#pragma once

#include <cstdint>

namespace bench {
std::uint64_t Allocations();
}
