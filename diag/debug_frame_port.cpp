// The debug server's per-frame calls (see diag/debug_frame_port.h).
#include "diag/debug_frame_port.h"

#include <atomic>

// Keeps each installed call in its own atomic, so the two are replaced one after the other; a
// frame call loads its pointer once and tests that copy, so a removal in between cannot make it
// call null.
static std::atomic<void (*)()> s_pads{nullptr};
static std::atomic<void (*)()> s_tick{nullptr};

void debug_set_frame_port(const debug_frame_port* port) {
  s_pads.store(port != nullptr ? port->pads : nullptr, std::memory_order_release);
  s_tick.store(port != nullptr ? port->frame_tick : nullptr, std::memory_order_release);
}

void debug_frame_pads() {
  void (*pads)() = s_pads.load(std::memory_order_acquire);
  if (pads != nullptr) pads();
}

void debug_frame_tick() {
  void (*tick)() = s_tick.load(std::memory_order_acquire);
  if (tick != nullptr) tick();
}
