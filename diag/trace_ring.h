// The one shape of every diagnostic trace ring: a power-of-two array of
// plain records and a 64-bit total that only grows (the number of records
// ever pushed, and the sequence number of the next one); record n lives in
// slot n & (capacity - 1).
//
// One thread writes a ring (the emulation thread unless the ring's module
// names another single writer); the writer never waits. Readers run on any
// thread without a lock: they read the total once, pick their window and
// copy; a record being overwritten meanwhile may come out torn, which they
// accept. The storage is taken zeroed from the system on the first push (or
// the first reset), so an idle ring costs a pointer and a counter; a ring
// whose storage cannot be had keeps counting and records nothing.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/types.h"

template <class T, u64 Capacity>
class trace_ring {
  static_assert(Capacity != 0 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "a ring record is plain data");

 public:
  static constexpr u64 capacity = Capacity;
  static constexpr u64 mask = Capacity - 1;

  // The writer: the slot of sequence n (storage taken on first use), or
  // null when the storage cannot be had.
  T* slot_for_write(u64 n) {
    T* s = slots_.load(std::memory_order_relaxed);
    if (s == nullptr) s = allocate();
    return s != nullptr ? &s[n & mask] : nullptr;
  }
  // The writer publishes the new total; release orders the record's stores
  // before it for a reader that acquires the total.
  void publish(u64 total) { total_.store(total, std::memory_order_release); }
  // Appends one record (filled after the total is read, published after).
  T* begin_push() { return slot_for_write(total_.load(std::memory_order_relaxed)); }

  u64 total() const { return total_.load(std::memory_order_acquire); }
  bool allocated() const { return slots_.load(std::memory_order_acquire) != nullptr; }

  // Sequence n is still held: below the total and not yet overwritten.
  static bool holds(u64 total, u64 n) { return n < total && total - n <= Capacity; }
  // The first sequence of the newest `count` records of a ring at `total`.
  static u64 newest_from(u64 total, u64 count) {
    const u64 n = count < Capacity ? count : Capacity;
    return total > n ? total - n : 0;
  }
  // The record of sequence n (no check), or a zero record while no storage
  // was ever taken.
  T at(u64 n) const {
    const T* s = slots_.load(std::memory_order_acquire);
    if (s == nullptr) return T{};
    T out;
    std::memcpy(&out, &s[n & mask], sizeof(T));
    return out;
  }
  // Copies sequence n into out when it is held; false otherwise.
  bool read(u64 n, T* out) const {
    if (!holds(total(), n)) return false;
    *out = at(n);
    return true;
  }
  // The newest min(n, total, capacity) records, oldest first; returns the
  // number copied.
  u64 copy_latest(T* out, u64 n) const {
    if (out == nullptr || n == 0) return 0;
    const u64 t = total();
    const u64 first = newest_from(t, n);
    for (u64 i = first; i < t; ++i) out[i - first] = at(i);
    return t - first;
  }
  // Total back to 0 and the storage zeroed (only on request).
  void reset() {
    T* s = slots_.load(std::memory_order_acquire);
    total_.store(0, std::memory_order_release);
    if (s != nullptr) std::memset(static_cast<void*>(s), 0, sizeof(T) * Capacity);
  }

 private:
  T* allocate() {
    if (failed_) return nullptr;
    T* s = static_cast<T*>(std::calloc(Capacity, sizeof(T)));
    if (s == nullptr) {
      failed_ = true;
      return nullptr;
    }
    // Release: the zeroed pages before a reader's acquire of the pointer.
    slots_.store(s, std::memory_order_release);
    return s;
  }

  std::atomic<T*> slots_{nullptr};
  std::atomic<u64> total_{0};
  bool failed_ = false;
};
