// Storage of a large diagnostic ring: zeroed memory from calloc, whose pages
// the system supplies on first touch. A ring then costs the pages its
// records have reached, not its whole size at the first record (a
// value-initialising new[] writes every page at once).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

struct zeroed_ring_free {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using zeroed_ring = std::unique_ptr<T[], zeroed_ring_free>;

// n records, every byte zero (what value-initialising them gives: the
// records are plain data without member initialisers).
template <class T>
zeroed_ring<T> zeroed_ring_alloc(std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T> &&
                    std::is_trivially_destructible_v<T>,
                "a ring record is plain data");
  void* p = std::calloc(n, sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  return zeroed_ring<T>(static_cast<T*>(p));
}
