/*
 * Keeps two independent traces of memory-card reads in static storage. Sector summaries fill a
 * fixed table once and then stop, so the earliest reads stay until a clear. The data-write trace
 * is a one-shot handshake: card_data_trace_arm stores an expected byte with its card context and
 * raises card_record_armed, and the next card_data_write_record whose low byte matches moves both
 * into the ring and lowers the flag.
 */
#include "diag/card_trace.h"

#include <cstring>

#include "diag/diag_probe.h"
#include "diag/zeroed_ring.h"

i32 card_record_armed = 0;

namespace {

card_read_summary_entry s_summary[CARD_READ_SUMMARY_ENTRIES];
u32 s_summary_count = 0;
u64 s_summary_seq = 0;

// The data-write ring: taken on the first record.
zeroed_ring<card_data_write_entry> s_writes;
u64 s_write_count = 0;
u32 s_head = 0;

struct card_arm {
  u8 expected;
  u16 state;
  u8 index;
  u8 slot;
} s_arm{};

}  // namespace

void dbg_note_sio_write(u32, u32, u8) {}

void card_read_summary_push(u8 slot, u8 command, u16 sector, u8 checksum, u8 data_index, const u8* data) {
  if (s_summary_count >= CARD_READ_SUMMARY_ENTRIES) return;
  card_read_summary_entry& e = s_summary[s_summary_count];
  std::memset(&e, 0, sizeof e);
  e.seq = s_summary_seq++;
  e.cyc = diag_clock_now();
  e.current_func = *diag_probe.last_dispatch_key;
  e.last_store_pc = *diag_probe.store_pc;
  e.sector = sector;
  e.slot = slot;
  e.cmd = command;
  e.checksum = checksum;
  e.data_idx = data_index;
  // Copies 16 bytes whatever data_index says, so a non-null data must have that many readable;
  // null leaves the zeros from the memset.
  if (data != nullptr) std::memcpy(e.data_peek, data, sizeof e.data_peek);
  ++s_summary_count;
}

void card_read_summary_set_dest(u32 ram_address) {
  if (s_summary_count > 0) s_summary[s_summary_count - 1].dest_ram = ram_address;
}

u32 card_read_summary_view(const card_read_summary_entry** table) {
  if (table != nullptr) *table = s_summary;
  return s_summary_count;
}

void card_read_summary_clear() {
  std::memset(s_summary, 0, sizeof s_summary);
  s_summary_count = 0;
  s_summary_seq = 0;
}

void card_data_trace_arm(u8 expected, u16 card_state, u8 data_index, u8 slot) {
  // Arming again before a match replaces the pending byte, which is then never recorded.
  s_arm = {expected, card_state, data_index, slot};
  card_record_armed = 1;
}

int card_data_write_record(u32 offset, u32 value, u32 width) {
  // A store that does not match leaves the arm pending. With 0x41 expected, 0x1241 matches and
  // 0x4112 does not.
  if (card_record_armed == 0 || (value & 0xFFu) != s_arm.expected) return 0;
  if (!s_writes) {
    try {
      s_writes = zeroed_ring_alloc<card_data_write_entry>(CARD_DATA_WRITE_ENTRIES);
    } catch (const std::bad_alloc&) {
      // Without memory this byte is dropped; the next matching arm tries the allocation again.
      card_record_armed = 0;
      return 0;
    }
  }
  s_writes[s_head] = {s_write_count, diag_clock_now(), offset, *diag_probe.store_pc, *diag_probe.last_dispatch_key,
                      value, s_arm.state, s_arm.index, static_cast<u8>(width), s_arm.slot};
  ++s_write_count;
  // The head wraps while the count runs on: after 4,097 writes they are 1 and 4,097, and the
  // oldest record sits at the head.
  s_head = (s_head + 1) % CARD_DATA_WRITE_ENTRIES;
  card_record_armed = 0;
  return 1;
}

u32 card_data_writes_view(const card_data_write_entry** ring, u64* count, u32* head) {
  if (ring != nullptr) *ring = s_writes.get();
  if (count != nullptr) *count = s_write_count;
  if (head != nullptr) *head = s_head;
  return s_write_count < CARD_DATA_WRITE_ENTRIES ? static_cast<u32>(s_write_count) : CARD_DATA_WRITE_ENTRIES;
}

void card_data_writes_clear() {
  if (s_writes) std::memset(static_cast<void*>(s_writes.get()), 0, sizeof(card_data_write_entry) * CARD_DATA_WRITE_ENTRIES);
  s_write_count = 0;
  s_head = 0;
  s_arm = {};
  card_record_armed = 0;
}
