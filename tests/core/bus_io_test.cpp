// I/O register routing: per-width tables, I_STAT acknowledge, I_MASK writes
// and their ring, counters, the device table and the I/O prologue.
#include <string>
#include <utility>
#include <vector>

#include "core/render_pass_port.h"
#include "memory_fixture.h"

namespace {

// What the fake devices saw.
struct device_call {
  std::string fn;  // handler name
  u32 address;
  u32 value;
  // Only the masked DMA write fills this; the other fakes leave it 0.
  u32 mask;
};
// Kept in call order, so tests can check the sequence of device accesses as well as their
// arguments.
std::vector<device_call> g_calls;

u32 fake_read(const char* fn, u32 a) {
  g_calls.push_back({fn, a, 0, 0});
  // The low byte is that of the address asked and the other three bytes are fixed and distinct, so
  // a result shows both which register was read and which lanes were replaced: 0x1F801044 gives
  // 0x12345644.
  return 0x12345600u | (a & 0xFFu);
}

void install_fake_devices() {
  bus_io_devices.sio_read_reg = [](u32 a) { return fake_read("sio_read", a); };
  bus_io_devices.sio_write_reg = [](u32 a, u32 v) { g_calls.push_back({"sio_write", a, v, 0}); };
  bus_io_devices.sio_catch_up = [](u32) { g_calls.push_back({"sio_catch_up", 0, 0, 0}); };
  bus_io_devices.dma_read_reg = [](u32 a) { return fake_read("dma_read", a); };
  bus_io_devices.dma_write_reg = [](u32 a, u32 d, u32 m) { g_calls.push_back({"dma_write", a, d, m}); };
  bus_io_devices.dma_write_reg32 = [](u32 a, u32 v) { g_calls.push_back({"dma_write32", a, v, 0}); };
  bus_io_devices.timer_read_reg = [](u32 a) { return fake_read("timer_read", a); };
  bus_io_devices.timer_write_reg = [](u32 a, u32 v) { g_calls.push_back({"timer_write", a, v, 0}); };
  bus_io_devices.cdrom_read_reg = [](u32 a) { return fake_read("cdrom_read", a); };
  bus_io_devices.cdrom_write_reg = [](u32 a, u32 v) { g_calls.push_back({"cdrom_write", a, v, 0}); };
  // The GPU reads take no address, so the fakes supply the low byte of their port themselves.
  bus_io_devices.gpu_read_status = [] { return fake_read("gpu_status", 0x14); };
  bus_io_devices.gpu_read_data = [] { return fake_read("gpu_data", 0x10); };
  bus_io_devices.gpu_gp0_write = [](u32 v) { g_calls.push_back({"gp0", 0, v, 0}); };
  bus_io_devices.gpu_gp1_write = [](u32 v) { g_calls.push_back({"gp1", 0, v, 0}); };
  bus_io_devices.gpu_set_next_source_addr = [](u32 a) { g_calls.push_back({"gp0_source", a, 0, 0}); };
  bus_io_devices.mdec_read_reg = [](u32 a) { return fake_read("mdec_read", a); };
  bus_io_devices.mdec_write_reg = [](u32 a, u32 v) { g_calls.push_back({"mdec_write", a, v, 0}); };
  bus_io_devices.spu_read_reg = [](u32 a) { return fake_read("spu_read", a); };
  bus_io_devices.spu_write_reg = [](u32 a, u32 v) { g_calls.push_back({"spu_write", a, v, 0}); };
}

class bus_io_test : public memory_test {
 protected:
  void SetUp() override {
    // The base set-up runs first, so any bus access it makes leaves no entry in g_calls, and the
    // fakes are in place when the test body starts.
    memory_test::SetUp();
    g_calls.clear();
    install_fake_devices();
  }
};

TEST_F(bus_io_test, word_acknowledge_clears_vblank_only) {
  irq_status = 0x7FF;
  // Acknowledging is an AND: zeros clear, ones keep. 0x7FF & 0xFFFFFFFE leaves 0x7FE.
  bus_write32(0x1F801070, 0xFFFFFFFE);
  EXPECT_EQ(irq_status, 0x7FEu);
  EXPECT_EQ(irq_vblank_ack_count, 1u);
  bus_write32(0x1F801070, 0xFFFFFFFE);  // bit already clear: not counted
  EXPECT_EQ(irq_vblank_ack_count, 1u);
}

TEST_F(bus_io_test, byte_acknowledge_clears_its_lane) {
  irq_status = 0x7FF;
  // A byte store to offset 1 touches bits 8 to 15 only; the low lane keeps 0xFF, so the vblank bit
  // stays set and nothing is counted.
  bus_write8(0x1F801071, 0x00);
  EXPECT_EQ(irq_status, 0x0FFu);
  EXPECT_EQ(irq_vblank_ack_count, 0u);
  bus_write16(0x1F801070, 0x00FB);  // clears bit 2 only in the low lane
  EXPECT_EQ(irq_status, 0x0FBu);
}

TEST_F(bus_io_test, halfword_mask_write_records_switch_on) {
  // Bit 7 is the SIO interrupt. The ring entry marks a change of that bit as on or off by
  // comparing the old mask with the new one.
  bus_write16(0x1F801074, 0x0080);
  EXPECT_EQ(irq_mask, 0x80u);
  u32 head = 0, total = 0;
  // This points at the ring itself, not at a copy, so the entry of the later byte write can be
  // read through it as ring[1].
  const imask_trace_entry* ring = imask_trace_ring(&head, &total);
  EXPECT_EQ(head, 1u);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(ring[0].old_mask, 0u);
  EXPECT_EQ(ring[0].new_mask, 0x80u);
  EXPECT_EQ(ring[0].width, 16);
  EXPECT_EQ(ring[0].sio_on, 1);
  EXPECT_EQ(ring[0].sio_off, 0);
  EXPECT_EQ(imask_trace_sio_enable_count(), 1u);
  bus_write8(0x1F801074, 0x00);
  EXPECT_EQ(ring[1].width, 8);
  EXPECT_EQ(ring[1].sio_off, 1);
  EXPECT_EQ(imask_trace_sio_disable_count(), 1u);
}

TEST_F(bus_io_test, word_mask_write_keeps_eleven_bits) {
  // Both globals are copied into the ring entry and tell which code made the store.
  exec_store_pc = 0x80001234;
  exec_last_dispatch_key = 0x5678;
  // Only bits 0 to 10 exist, so all ones are stored as 0x7FF, and the byte at offset 1 reads 0x07.
  bus_write32(0x1F801074, 0xFFFFFFFF);
  EXPECT_EQ(irq_mask, 0x7FFu);
  const imask_trace_entry* ring = imask_trace_ring(nullptr, nullptr);
  EXPECT_EQ(ring[0].width, 32);
  EXPECT_EQ(ring[0].store_pc, 0x80001234u);
  EXPECT_EQ(ring[0].dispatch_key, 0x5678u);
  EXPECT_EQ(bus_read32(0x1F801074), 0x7FFu);
  EXPECT_EQ(bus_read8(0x1F801075), 0x07u);
  exec_last_dispatch_key = 0;
}

TEST_F(bus_io_test, ring_wraps_after_4096_writes) {
  // One write more than the ring holds. The last one stores 4096 & 0x7FF = 0 and lands in slot 0
  // again, its old value being 4095 & 0x7FF = 0x7FF; the total keeps counting past the wrap.
  for (u32 i = 0; i < 4097; ++i) irq_mask_write(i & 0x7FF, 0xFFFFFFFF, 32);
  u32 head = 0, total = 0;
  const imask_trace_entry* ring = imask_trace_ring(&head, &total);
  EXPECT_EQ(total, 4097u);
  EXPECT_EQ(head, 1u);
  EXPECT_EQ(ring[0].new_mask, 4096u & 0x7FF);
  EXPECT_EQ(ring[0].old_mask, 4095u & 0x7FF);
}

TEST_F(bus_io_test, sio_byte_read_uses_word_register) {
  // The device is asked for the aligned register, and the byte returned is that register's low
  // one, 0x44; lane 1 of the fake's value would be 0x56.
  EXPECT_EQ(bus_read8(0x1F801045), 0x44u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].fn, "sio_read");
  EXPECT_EQ(g_calls[0].address, 0x1F801044u);
}

TEST_F(bus_io_test, cdrom_halfword_write_dropped_byte_reaches_device) {
  // The CD-ROM takes byte stores only; a halfword is counted as unassigned and never reaches the
  // device.
  bus_write16(0x1F801800, 0x12);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(bus_io_unassigned_write_count, 1u);
  bus_write8(0x1F801801, 0x34);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].fn, "cdrom_write");
  EXPECT_EQ(g_calls[0].address, 0x1F801801u);
  EXPECT_EQ(g_calls[0].value, 0x34u);
}

// Reads that a width does not route: value and whether they are counted.
// Nothing drives the bus in expansion region 2, so it reads all ones.
struct unrouted_case {
  u32 address;
  u32 width;
  u32 value;
  u64 counted;
};

TEST_F(bus_io_test, unrouted_reads) {
  const unrouted_case cases[] = {
      {0x1F801814, 2, 0, 1},             // GPU status halfword
      {0x1F802000, 4, 0xFFFFFFFFu, 0},   // expansion 2 word
      {0x1F802000, 1, 0xFFu, 0},         // expansion 2 byte
      {0x1F802FFC, 4, 0xFFFFFFFFu, 0},   // expansion 2, its last word
      {0x1F802000, 2, 0xFFFFu, 1},       // the halfword table has no exemption
      {0x1F801C00, 1, 0, 1},             // SPU byte
      {0x1F801050, 1, 0, 1},             // SIO1 byte above 0x1F80104F
      {0x1F803000, 4, 0, 1},             // above expansion 2
  };
  for (const auto& c : cases) {
    // The counter runs on through the cases, so each one looks at the difference.
    const u64 before = bus_io_unassigned_read_count;
    u32 v = c.width == 4 ? bus_read32(c.address) : c.width == 2 ? bus_read16(c.address) : bus_read8(c.address);
    EXPECT_EQ(v, c.value) << std::hex << c.address;
    EXPECT_EQ(bus_io_unassigned_read_count - before, c.counted) << std::hex << c.address;
  }
  // The GPU and SPU fakes are installed, but the widths tried here must not reach them.
  EXPECT_TRUE(g_calls.empty());
}

// The CD-ROM's byte registers read through a word load: one register read,
// its byte in all four lanes.
TEST_F(bus_io_test, cdrom_word_read_repeats_the_byte) {
  for (const u32 a : {0x1F801800u, 0x1F801801u, 0x1F801803u}) {
    g_calls.clear();
    const u32 b = a & 0xFFu;
    // Only the low byte of the fake's value is used: 0x1F801801 gives 0x01010101.
    EXPECT_EQ(bus_read32(a), b | b << 8 | b << 16 | b << 24) << std::hex << a;
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].fn, "cdrom_read");
    EXPECT_EQ(g_calls[0].address, a);
  }
  g_calls.clear();
  EXPECT_EQ(bus_read8(0x1F801802), 0x02u);
}

TEST_F(bus_io_test, istat_read_lets_sio_catch_up) {
  irq_status = 0x5;
  // The serial port is brought up to date before the status is returned, so an interrupt it owes
  // by now can still show up in this read.
  EXPECT_EQ(bus_read32(0x1F801070), 0x5u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].fn, "sio_catch_up");
  g_calls.clear();
  EXPECT_EQ(bus_read8(0x1F801074), 0u);  // I_MASK byte: no catch-up
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(bus_io_test, gpu_port_writes) {
  bus_write32(0x1F801810, 0xE1000000);
  bus_write32(0x1F801814, 0x03000000);
  // Two stores make three calls: the GP0 port is told the source address before it gets the data,
  // the GP1 port is not.
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].fn, "gp0_source");
  EXPECT_EQ(g_calls[0].address, 0x1F801810u);
  EXPECT_EQ(g_calls[1].fn, "gp0");
  EXPECT_EQ(g_calls[1].value, 0xE1000000u);
  EXPECT_EQ(g_calls[2].fn, "gp1");
}

TEST_F(bus_io_test, narrow_device_writes_merge_lanes) {
  // The device takes whole words, so the bus reads 0x12345620 first and replaces the upper half.
  bus_write16(0x1F801822, 0xBEEF);  // MDEC read-modify-write of 0x1F801820
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].fn, "mdec_read");
  EXPECT_EQ(g_calls[1].address, 0x1F801820u);
  EXPECT_EQ(g_calls[1].value, 0xBEEF5620u);
  g_calls.clear();
  // Same merge for one byte: lane 1 of 0x12345604 changes from 0x56 to 0xAA.
  bus_write8(0x1F801105, 0xAA);  // timer byte merge of 0x1F801104
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].fn, "timer_write");
  EXPECT_EQ(g_calls[1].address, 0x1F801104u);
  EXPECT_EQ(g_calls[1].value, 0x1234AA04u);
  g_calls.clear();
  // DMA registers are not read first. The byte is shifted to its lane, 7 << 16 = 0x70000, and the
  // mask tells the device which bits were written.
  bus_write8(0x1F8010F6, 0x7);  // DMA byte lane
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].address, 0x1F8010F4u);
  EXPECT_EQ(g_calls[0].value, 0x70000u);
  EXPECT_EQ(g_calls[0].mask, 0xFF0000u);
}

TEST_F(bus_io_test, memory_control_and_ram_size_registers) {
  bus_write32(0x1F801010, 0x11223344);
  // Each narrow store changes only its own lanes: 0x11223344 becomes 0x1122AA44, then 0xBBCCAA44.
  bus_write8(0x1F801011, 0xAA);
  bus_write16(0x1F801012, 0xBBCC);
  EXPECT_EQ(bus_read32(0x1F801010), 0xBBCCAA44u);
  EXPECT_EQ(bus_read16(0x1F801012), 0xBBCCu);
  bus_write32(0x1F801060, 0x00000B88);
  bus_write8(0x1F801063, 0x01);
  EXPECT_EQ(bus_read32(0x1F801060), 0x01000B88u);
  EXPECT_EQ(bus_read8(0x1F801061), 0x0Bu);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(bus_io_test, empty_device_table_is_neutral) {
  // Undoes what SetUp installed. An address that is routed but has no handler reads 0, drops
  // writes and does not count as unassigned.
  bus_io_devices_clear();
  EXPECT_EQ(bus_read32(0x1F801C00), 0u);
  bus_write32(0x1F801810, 1);
  bus_write8(0x1F801105, 1);
  EXPECT_EQ(bus_io_unassigned_read_count, 0u);
  EXPECT_EQ(bus_io_unassigned_write_count, 0u);
}

TEST_F(bus_io_test, prologue_commits_cycles_and_counts) {
  clock_cycles = 100;
  clock_pending_cycles = 7;
  bus_io_weight = 3;
  // The first access commits the 7 pending cycles, 100 + 7 = 107, and the second finds none left.
  // The weight goes into its own sum, 2 * 3 = 6, and not into the clock.
  bus_read32(0x1F801074);
  bus_write16(0x1F801074, 0);
  EXPECT_EQ(clock_pending_cycles, 0u);
  EXPECT_EQ(clock_cycles, 107u);
  EXPECT_EQ(bus_io_access_count, 2u);
  EXPECT_EQ(bus_io_weight_sum, 6);
}

TEST_F(bus_io_test, sandbox_refused_read_returns_zero_uncounted) {
  exec_sandbox_active = 1;
  EXPECT_EQ(bus_io_read32(0x1F801C00), 0u);
  // The refusal comes before the prologue, so the read is not counted; of the two reads here only
  // the admitted one is.
  EXPECT_EQ(bus_io_access_count, 0u);
  EXPECT_TRUE(g_calls.empty());
  irq_status = 3;
  EXPECT_EQ(bus_io_read32(0x1F801070), 3u);  // admitted, no SIO catch-up
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(bus_io_access_count, 1u);
}

TEST_F(bus_io_test, write_sized_picks_width) {
  bus_io_write_sized(0x1F801C02, 0x12345678, 2);
  bus_io_write_sized(0x1F801C04, 0x12345678, 4);
  // A size other than 2 or 4 is written as a byte, so 3 stores just 0x78.
  bus_io_write_sized(0x1F801800, 0x12345678, 3);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].value, 0x5678u);
  EXPECT_EQ(g_calls[1].value, 0x12345678u);
  EXPECT_EQ(g_calls[2].fn, "cdrom_write");
  EXPECT_EQ(g_calls[2].value, 0x78u);
}

// The bus reaches the sandbox only through its port: a double sees every
// read asked while the sandbox flag is up (and none otherwise), and with the
// defaults a sandbox read goes through to the device.
struct pass_double {
  std::vector<std::pair<u32, u32>> reads;
  std::vector<u32> stores;
  std::vector<int> refusals;
} g_pass;

TEST_F(bus_io_test, sandbox_reads_and_stores_go_through_the_render_pass_port) {
  // Static because the bus keeps using the port after the call that sets it. The lambdas capture
  // nothing, as plain function pointers require, which is why their records live in the global
  // g_pass.
  static const render_pass_port k_double = {
      [](u32 address, u32 width) {
        g_pass.reads.emplace_back(address, width);
        // Answering 0 refuses the read: the bus returns 0 without asking a device.
        return 0;
      },
      [](const render_pass_ram_map* map, u32 address, u32, u32) {
        g_pass.stores.push_back(address);
        // The class returned here has to arrive in the refusal callback. Getting 3 there also
        // shows that the bus passed a map with its RAM pointer set.
        return map->ram != nullptr ? 3 : -1;
      },
      [](int refusal_class) { g_pass.refusals.push_back(refusal_class); }};
  g_pass = {};
  core_set_render_pass_port(&k_double);
  bus_io_read16(0x1F801C02);  // sandbox off: the port is not asked
  EXPECT_TRUE(g_pass.reads.empty());
  // The read with the sandbox off did reach the SPU fake, so its entry is removed before the
  // refused accesses are checked.
  g_calls.clear();
  exec_sandbox_active = 1;
  EXPECT_EQ(bus_io_read16(0x1F801C02), 0u);
  EXPECT_EQ(bus_io_read32(0x1F801070), 0u);
  bus_write32(0x1F801C04, 7);
  // Lowered before the ASSERT lines, which could leave the test early and keep the flag up.
  exec_sandbox_active = 0;
  EXPECT_TRUE(g_calls.empty());
  ASSERT_EQ(g_pass.reads.size(), 2u);
  EXPECT_EQ(g_pass.reads[0], std::make_pair(0x1F801C02u, 2u));
  EXPECT_EQ(g_pass.reads[1], std::make_pair(0x1F801070u, 4u));
  ASSERT_EQ(g_pass.stores.size(), 1u);
  EXPECT_EQ(g_pass.stores[0], 0x1F801C04u);
  EXPECT_EQ(g_pass.refusals, std::vector<int>{3});

  // Also keeps the double from staying installed for later tests.
  core_set_render_pass_port(nullptr);  // the defaults: reads go through
  exec_sandbox_active = 1;
  bus_io_read16(0x1F801C02);
  exec_sandbox_active = 0;
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_pass.reads.size(), 2u);
}

}  // namespace
