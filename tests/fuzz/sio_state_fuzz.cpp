// Fuzz target: the serial port's save block loader. Any input must either be
// refused without changing the state, or load a state on which a run of
// bytes through the port stays in bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/sio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = false;
  if (!once) {
    sio_reset();
    pad_reset_slots();
    once = true;
  }
  std::vector<u8> before(sio_state_size());
  sio_state_save(before.data());
  if (size > 0xFFFF) return 0;
  if (!sio_state_load(data, static_cast<u32>(size))) {
    std::vector<u8> after(sio_state_size());
    sio_state_save(after.data());
    if (before != after) __builtin_trap();
    return 0;
  }
  // Drive the restored protocols with the block's own bytes.
  for (size_t i = 0; i < size && i < 300; ++i) {
    sio_exchange_byte(data[i]);
    sio_timers_advance(static_cast<i32>(data[i]) * 16);
  }
  sio_reset();
  pad_reset_slots();
  return 0;
}
