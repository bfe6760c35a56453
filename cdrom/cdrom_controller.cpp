// The controller's registers, FIFOs, interrupt and lid, and its reset.
//
// Register map by address and bank (status at 0x1F801800 reads alike in
// every bank):
//   0x1801 read: next response byte | write bank 0 command, 3 volume RR
//   0x1802 read: next data byte     | write bank 0 parameter, 1 enable mask,
//                                   |   2 volume LL, 3 volume RL
//   0x1803 read: banks 0/2 enable,  | write bank 0 request, 1 acknowledge,
//          banks 1/3 flag | 0xE0    |   2 volume LR, 3 apply volumes (bit 5)
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_state.h"
#include "core/clock.h"
#include "core/device_deadlines.h"
#include "diag/event_ring.h"

// Holds the one controller state and turns register accesses into its actions. A command written
// while no interrupt stands runs at once, otherwise it waits in a one-entry queue until
// acknowledge clears the flag. Interrupts take two steps: cdrom_raise_irq sets the flag and a
// deadline, and cdrom_deliver_irq signals the CPU once that has passed and the mask allows it. The
// nonzero start values here are repeated in controller_reset, so a change belongs in both.
cdrom_controller_state cdrom_controller = [] {
  cdrom_controller_state c{};
  c.irq_enable = 0x1F;
  c.last_sector_lba = -1;
  c.setloc_lba = -1;
  c.speed_divisor = 1;
  c.speed_divisor_requested = 1;
  c.instant_max_per_frame = 32;
  std::memcpy(c.region_code, "SCEA", 4);
  c.volume_pending[0] = c.volume_pending[3] = c.volume[0] = c.volume[3] = 0x80;
  c.xa_file = c.xa_channel = c.xa_coding = 0xFF;
  c.stat = CDROM_STAT_SHELL;
  return c;
}();
// Null means no image is mounted. Whether the drive can use the disc also depends on the lid,
// which cdrom_disc_present takes into account.
disc_image* cdrom_disc = nullptr;

void cdrom_warm_reset();  // cdrom_timing.cpp

// The controller's start state: the settings (speed request, instant
// budget, region letters) kept, the warm-read tracker cleared.
static void controller_reset() {
  cdrom_controller_state& c = cdrom_controller;
  const i32 requested = c.speed_divisor_requested;
  const i32 instant = c.instant_max_per_frame;
  char region[4];
  std::memcpy(region, c.region_code, 4);
  // Zeroes the whole state, which is why the settings are saved above and every nonzero default is
  // written again below. stat stays 0 until start_status sets it.
  c = cdrom_controller_state{};
  c.speed_divisor = 1;
  c.speed_divisor_requested = requested;
  c.instant_max_per_frame = instant;
  std::memcpy(c.region_code, region, 4);
  c.irq_enable = 0x1F;
  c.last_sector_lba = -1;
  c.setloc_lba = -1;
  c.xa_file = c.xa_channel = c.xa_coding = 0xFF;
  c.volume_pending[0] = c.volume_pending[3] = c.volume[0] = c.volume[3] = 0x80;
  cdrom_warm_reset();
}

// The status the drive starts with: motor on with a disc, shell open
// without.
static void start_status() {
  cdrom_controller.stat = cdrom_disc_present() ? CDROM_STAT_MOTOR : CDROM_STAT_SHELL;
  cdrom_trace_record('N', 0, cdrom_disc_present() ? 1 : 0, 0);
}

// Keeps the mounted disc, unlike cdrom_init with a path.
void cdrom_reset() {
  controller_reset();
  cdrom_savestate_boost_cancel();
  start_status();
}

void cdrom_init(const char* path) {
  controller_reset();
  cdrom_devices().audio_clear();
  // A null path keeps the current image. Mounting has to come before start_status, whose result
  // depends on the disc.
  if (path != nullptr) {
    cdrom_close_image(cdrom_disc);
    cdrom_disc = cdrom_mount_image(path);
  }
  start_status();
}

void cdrom_set_region_code(const char* code) {
  // Clearing first pads short codes with zeros, and a null code leaves all four bytes zero. There
  // is no terminator after the fourth letter.
  std::memset(cdrom_controller.region_code, 0, 4);
  if (code == nullptr) return;
  for (int i = 0; i < 4 && code[i] != '\0'; ++i) cdrom_controller.region_code[i] = code[i];
}

bool cdrom_disc_present() { return cdrom_disc != nullptr && !cdrom_controller.lid_open; }

void cdrom_open_lid() {
  cdrom_controller_state& c = cdrom_controller;
  // From here cdrom_disc_present is false. The INT5 is only noted, and raise_lid_open sends it
  // once no other interrupt stands.
  c.lid_open = 1;
  c.shell_open_latch = 1;
  c.lid_irq_pending = 1;
  c.lid_close_deadline = clock_cycles + CDROM_LID_CLOSE_CYCLES;
  device_deadlines_changed();  // a host action: the drive's next event moved
}

// ---- interrupt ----

void cdrom_raise_irq(u8 n) {
  cdrom_controller_state& c = cdrom_controller;
  ++c.response_seq;
  c.irq_flag = n;
  c.irq_delivered = 0;
  c.irq_deadline = clock_cycles + CDROM_IRQ_DELAY;
  event_ring_push(EVENT_DEQ, 19, n);
  cdrom_trace_record('I', 0, n, 0);
  // The number is tested bit by bit against the mask: interrupt 3 with mask 0x04 gives 0 and is
  // not signalled, while with 0x1F it is.
  if ((n & c.irq_enable & 7) == 0) cdrom_trace_record('f', 0, c.irq_flag, 0);
}

void cdrom_deliver_irq() {
  cdrom_controller_state& c = cdrom_controller;
  if (c.irq_deadline != 0 && clock_cycles < c.irq_deadline) return;
  // One signal per raised interrupt. A masked one stays undelivered, so a later call can still
  // signal it after the mask has been opened.
  if ((c.irq_flag & c.irq_enable & 7) == 0 || c.irq_delivered) return;
  cdrom_devices().raise_irq(c.irq_flag);
  c.irq_delivered = 1;
  c.delivered_seq = c.response_seq;
  event_ring_push_kind(EVENT_ISTAT_RAISE, CDROM_IRQ_LINE);
  cdrom_trace_record('F', 0, c.irq_flag, 0);
  cdrom_timing_note_signal();
}

static void raise_lid_open() {
  cdrom_controller_state& c = cdrom_controller;
  // An earlier interrupt must be acknowledged first, and the request stays pending until then.
  if (!c.lid_irq_pending || c.irq_flag != 0) return;
  c.stat = CDROM_STAT_SHELL | CDROM_STAT_ERROR;
  c.response[0] = 0x11;
  c.response[1] = 0x08;
  c.response_count = 2;
  c.response_read = 0;
  cdrom_raise_irq(5);
  cdrom_deliver_irq();
  c.lid_irq_pending = 0;
}

void cdrom_lid_step() {
  cdrom_controller_state& c = cdrom_controller;
  raise_lid_open();
  // The lid cannot close before its INT5 has been raised, however long that takes, so software
  // does not miss the opening.
  if (!c.lid_irq_pending && c.lid_open && clock_cycles >= c.lid_close_deadline) {
    c.lid_open = 0;
    c.lid_close_deadline = 0;
    // Activity bits are dropped, but the shell bit stays set although the lid is closed; Getstat
    // reports it once more and then clears it.
    c.stat = static_cast<u8>((c.stat & (CDROM_STAT_MOTOR | CDROM_STAT_SEEK_ERROR | CDROM_STAT_ID_ERROR)) |
                             CDROM_STAT_SHELL |
                             (cdrom_disc != nullptr ? CDROM_STAT_MOTOR : 0));
    cdrom_trace_record('w', 0, cdrom_disc != nullptr ? 1 : 0, 0);
  }
}

void cdrom_dequeue_if_idle() {
  cdrom_controller_state& c = cdrom_controller;
  // Replaces the parameter FIFO with the queued copy, so parameters written in the meantime are
  // lost.
  if (!c.queued || c.irq_flag != 0) return;
  std::memcpy(c.params, c.queued_params, sizeof c.params);
  c.param_count = c.queued_count;
  c.queued = 0;
  c.queued_count = 0;
  cdrom_execute_command(c.queued_cmd);
}

static void acknowledge(u8 value) {
  cdrom_controller_state& c = cdrom_controller;
  const u8 old = c.irq_flag;
  // Bits written as 1 clear the same flag bits among the low five. Flag 3 acknowledged with 0x1F
  // becomes 0, but with 0x01 it becomes 2 and still stands.
  c.irq_flag = static_cast<u8>(c.irq_flag & (~value | 0xE0));
  if ((old & 0x1F) != 0 && (c.irq_flag & 0x1F) == 0) {
    c.irq_delivered = 0;
    raise_lid_open();
  }
  if (value & 0x40) c.param_count = 0;
  // A deadline of 0 means not yet set, so repeated acknowledges do not push it back.
  if (c.int1_deferred && c.int1_rearm_deadline == 0)
    c.int1_rearm_deadline = clock_cycles + CDROM_INT1_REARM;
  // The order gives priority: lid first, then the owed second response, then the queued command.
  // Each checks irq_flag, so once one raises an interrupt the later ones wait for the next
  // acknowledge.
  cdrom_second_response();
  cdrom_dequeue_if_idle();
}

// ---- registers ----

static cdrom_sector_slot& current_slot() {
  // The remainder keeps the index inside the slot array.
  return cdrom_controller.slots[cdrom_controller.slot_current % CDROM_SLOTS];
}

static u8 status_byte() {
  const cdrom_controller_state& c = cdrom_controller;
  const cdrom_sector_slot& s = current_slot();
  // With bank 1 selected, no parameters, no response and no data or queued command, this gives 1 +
  // 0x08 + 0x10 = 0x19.
  u8 v = c.index & 3;
  if (c.param_count == 0) v |= 0x08;
  if (c.param_count < 16) v |= 0x10;
  if (c.response_read < c.response_count) v |= 0x20;
  if ((c.request & 0x80) && s.size > 0 && s.read_pos < s.size) v |= 0x40;
  if (c.queued) v |= 0x80;
  return v;
}

// The bus hands over the register window with its mirrors.
static bool in_window(u32 address) { return (address & 0x1F803FFCu) == CDROM_REG_BASE; }

static u32 read_reg(u32 address);

u32 cdrom_read_reg(u32 address) {
  // Called exactly once, since reading the response or data register moves its position on.
  const u32 v = read_reg(address);
  if (in_window(address)) cdrom_trace_record('R', CDROM_REG_BASE | (address & 3), v, 1);
  return v;
}

bool cdrom_read_is_quiet(u32 address) {
  // Only the fourth register qualifies, because reading it changes nothing in the controller.
  return in_window(address) && (address & 3) == 3 && cdrom_countdown_plain();
}

static u32 read_reg(u32 address) {
  cdrom_controller_state& c = cdrom_controller;
  if (!in_window(address)) return 0;
  switch (CDROM_REG_BASE | (address & 3)) {
    case CDROM_REG_BASE:
      return status_byte();
    case CDROM_REG_BASE + 1:
      if (c.response_read < c.response_count && c.response_read < 16)
        return c.response[c.response_read++];
      return 0;
    case CDROM_REG_BASE + 2: {
      cdrom_sector_slot& s = current_slot();
      if ((c.request & 0x80) && s.size > 0 && s.read_pos < s.size) return s.data[s.read_pos++];
      // The current sector has no byte to give although a newer one has arrived, and this is
      // noted.
      if (c.slot_latest != c.slot_current) cdrom_note_ring_starved();
      return 0;
    }
    case CDROM_REG_BASE + 3:
      // The upper three bits read as ones, so interrupt 3 appears as 0xE3.
      return (c.index & 1) ? (c.irq_flag | 0xE0u) : (c.irq_enable & 0x1Fu);
    default:
      return 0;
  }
}

static void write_command(u8 value) {
  cdrom_controller_state& c = cdrom_controller;
  if (c.irq_flag == 0) {
    cdrom_execute_command(value);
    return;
  }
  const i32 n = c.param_count < 16 ? c.param_count : 16;
  // There is one queue entry, so a second command written before the acknowledge replaces the
  // first. Its parameters move along with it, which frees the FIFO for new ones.
  c.queued_cmd = value;
  std::memcpy(c.queued_params, c.params, static_cast<std::size_t>(n));
  c.queued_count = n;
  c.queued = 1;
  c.param_count = 0;
  cdrom_trace_record('Q', 0, value, 0);
  cdrom_command_history_record('Q', value, c.queued_params, n);
}

void cdrom_write_reg(u32 address, u32 value32) {
  cdrom_controller_state& c = cdrom_controller;
  const u8 value = static_cast<u8>(value32);
  const u8 bank = c.index & 3;
  if (!in_window(address)) return;
  cdrom_trace_record('W', CDROM_REG_BASE | (address & 3), value, 1);
  switch (CDROM_REG_BASE | (address & 3)) {
    case CDROM_REG_BASE:
      c.index = value & 3;
      return;
    case CDROM_REG_BASE + 1:
      if (bank == 0) write_command(value);
      else if (bank == 3) c.volume_pending[3] = value;
      return;
    case CDROM_REG_BASE + 2:
      if (bank == 0) {
        // A seventeenth parameter is ignored.
        if (c.param_count <= 15) c.params[c.param_count++] = value;
      } else if (bank == 1) {
        c.irq_enable = value & 0x1F;
      } else if (bank == 2) {
        c.volume_pending[0] = value;
      } else {
        c.volume_pending[2] = value;
      }
      return;
    case CDROM_REG_BASE + 3:
      if (bank == 0) {
        c.request = value;
        // Dropping bit 7 rewinds the sector, so the next request reads it again from its first
        // byte.
        if (!(value & 0x80)) current_slot().read_pos = 0;
      } else if (bank == 1) {
        acknowledge(value);
      } else if (bank == 2) {
        c.volume_pending[1] = value;
      } else if (value & 0x20) {
        // The four volumes take effect together, so play never mixes old and new values while they
        // are being written.
        std::memcpy(c.volume, c.volume_pending, 4);
      }
      return;
    default:
      return;
  }
}
