// The debug server's port (see diag/debug_poll_port.h).
#include "diag/debug_poll_port.h"

#include <atomic>

// Keeps the server's two calls in atomics and the guest pc of a running poll in a plain word,
// which debug_server_poll_at sets around the call.
static std::atomic<void (*)()> s_poll{nullptr};
static std::atomic<int (*)()> s_listening{nullptr};
// Written and read on the emulation thread only.
static u32 s_poll_pc = 0;

void debug_set_server_port(const debug_server_port* port) {
  s_poll.store(port != nullptr ? port->poll : nullptr, std::memory_order_release);
  s_listening.store(port != nullptr ? port->listening_port : nullptr, std::memory_order_release);
}

void debug_server_poll() {
  void (*poll)() = s_poll.load(std::memory_order_acquire);
  if (poll != nullptr) poll();
}

void debug_server_poll_at(u32 guest_pc) {
  void (*poll)() = s_poll.load(std::memory_order_acquire);
  if (poll == nullptr) return;
  // The outer value is put back rather than 0, so a poll started inside another returns the outer
  // one its own pc: after an inner poll at 0x200, 0x100 is current again.
  const u32 outer = s_poll_pc;
  s_poll_pc = guest_pc;
  poll();
  s_poll_pc = outer;
}

u32 debug_server_poll_pc() { return s_poll_pc; }

int debug_server_listening_port() {
  int (*listening)() = s_listening.load(std::memory_order_acquire);
  return listening != nullptr ? listening() : -1;
}
