/*
 * Replaces malloc, calloc and realloc with versions that bump one relaxed atomic counter and
 * forward to the C library; bench::Allocations reads the running total.
 */
#include "bench/alloc_counter.h"

#include <atomic>
#include <cstddef>

extern "C" {
// Reached by these names so that the replacements never call themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

namespace {
std::atomic<std::uint64_t> count{0};
}

extern "C" {
void* malloc(std::size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t m) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, m);
}
void* realloc(void* p, std::size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}

std::uint64_t bench::Allocations() { return count.load(std::memory_order_relaxed); }
