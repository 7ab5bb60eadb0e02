// Heap allocations made by the calling thread, counted by a replaced
// operator new linked into a test program (the thread_allocations object
// library), so that a test can show a per-update path allocates nothing while
// other threads (servers, fakes) allocate as they like.
#pragma once

namespace test_support {

long ThreadAllocations();

}  // namespace test_support
