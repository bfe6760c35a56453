// The console GPU: its register and command-input record, the 1 MiB VRAM
// image and the four guest-visible ports (GP0/GPUREAD at 0x1F801810,
// GP1/GPUSTAT at 0x1F801814).
//
// GP0 words are gathered into complete commands here and handed to the
// dispatcher (gpu_gp0_dispatch); polylines and CPU-to-VRAM pixel words never
// form a command and are handled here entirely. Main thread only.
#pragma once

#include "core/irq_gpu_port.h"
#include "core/types.h"
#include "devices/dma_gpu_port.h"
#include "devices/vblank_gpu_port.h"

// 1024 x 512 pixels of 16 bits: bit 15 mask, 10-14 blue, 5-9 green, 0-4 red.
// Pixel (x, y) is px[y][x]; rows are 2048 bytes.
struct vram_image {
  u16 px[512][1024];
};
static_assert(sizeof(vram_image) == 0x100000);

constexpr u32 VRAM_WIDTH = 1024;
constexpr u32 VRAM_HEIGHT = 512;

// GP0 input states (gp0_state).
enum : u32 {
  GP0_WAIT_COMMAND = 0,
  GP0_PARAMETERS = 1,
  GP0_CPU_TO_VRAM = 2,
  GP0_FLAT_POLYLINE = 3,
  GP0_SHADED_POLYLINE = 4,
};

// Every GPU register and the command-input state, in save-block order.
struct gpu_core_state {
  u32 texpage_x;             // texture page X / 64 (0..15), GPUSTAT 0-3
  u32 texpage_y;             // texture page Y / 256 (0..1), GPUSTAT 4
  u32 semi_transparency;     // blend mode 0..3, GPUSTAT 5-6
  u32 texpage_colors;        // 0 4-bit, 1 8-bit, 2 15-bit, GPUSTAT 7-8
  u32 dither_enabled;        // GPUSTAT 9
  u32 draw_to_display;       // GPUSTAT 10
  u32 texture_disable;       // GPUSTAT 15
  u32 texture_window_value;  // 20-bit parameter of GP0(E2h)
  u32 set_mask_bit;          // force bit 15 on written pixels, GPUSTAT 11
  u32 check_mask_bit;        // keep pixels with bit 15 set, GPUSTAT 12
  u32 interlace_field;       // GPUSTAT 13
  u32 reverse_flag;          // GPUSTAT 14
  i32 draw_area_left;        // 0..1023
  i32 draw_area_top;         // 0..1023
  i32 draw_area_right;       // inclusive
  i32 draw_area_bottom;      // inclusive
  i32 draw_offset_x;         // sign-extended from 11 bits
  i32 draw_offset_y;
  u32 hres1;                 // horizontal resolution 0..3, GPUSTAT 17-18
  u32 hres2;                 // 368-pixel mode, GPUSTAT 16
  u32 vres;                  // GPUSTAT 19
  u32 video_mode;            // 0 NTSC, 1 PAL, GPUSTAT 20
  u32 display_depth;         // bit 0: 24-bit display, GPUSTAT 21
  u32 vertical_interlace;    // GPUSTAT 22
  u32 display_disabled;      // GPUSTAT 23
  u32 irq1_flag;             // GPUSTAT 24
  u32 dma_direction;         // 0..3, GPUSTAT 29-30
  u32 lcf;                   // even/odd line flag, GPUSTAT 31
  u32 display_area_x;        // first displayed column, 0..1023
  u32 display_area_y;        // first displayed line, 0..511
  u32 h_display_x1;          // 12 bits
  u32 h_display_x2;
  u32 v_display_y1;          // 10 bits
  u32 v_display_y2;
  u32 gpuread_latch;         // GPUREAD while no VRAM read is active
  u32 gp0_state;             // GP0_* above
  u32 gp0_cmd_buf[16];       // words of the command being gathered
  i32 gp0_words_collected;
  u32 gp0_words_needed;
  u32 gp0_next_source_addr;  // guest address of the next GP0 word
  u32 gp0_cmd_source_addr;   // address of the current command's first word
  u16 polyline_color;
  i32 polyline_prev_x;       // offset applied
  i32 polyline_prev_y;
  u16 polyline_prev_c;
  u32 polyline_semi_trans;
  u32 polyline_has_prev;     // progress 0..3
  u16 vram_write_x;
  u16 vram_write_y;
  u16 vram_write_w;          // 1..1024
  u16 vram_write_h;          // 1..512
  u16 vram_write_col;
  u16 vram_write_row;
  u32 vram_write_remaining;  // data words still expected
  u32 vram_read_active;      // GPUSTAT 27
  u16 vram_read_x;
  u16 vram_read_y;
  u16 vram_read_w;
  u16 vram_read_h;
  u16 vram_read_col;
  u16 vram_read_row;
  u32 fmv_upload_right_edge;  // widest recent 24-bit upload's right edge
  i32 fmv_settle_frames;      // frames a changed 24-bit picture is held back
  u32 last_display_height;    // height of the last proper GP1(07h)
  u32 texture_disable_allowed;  // GP1(09h) bit 0: GP0(E1h) bit 11 may set texture_disable
  u32 rect_flip_x;              // GP0(E1h) bit 12: textured rectangles read texels leftwards
  u32 rect_flip_y;              // GP0(E1h) bit 13: textured rectangles read texels upwards
};

extern gpu_core_state gpu;
extern vram_image gpu_vram;

// Distinct display X values written by GP1(05h), oldest first.
struct gpu_display_x_history_record {
  u32 x[4];
  u32 count;
};
extern gpu_display_x_history_record gpu_display_x_history;
bool gpu_display_x_history_has(u32 x);

extern u32 gpustat_read_count;      // GPUSTAT reads since VBlank/reset/1000th
extern u64 gpu_pollhack_raises;     // VBlank interrupts raised by the poll hack
extern u64 gpu_gp0_write_count;
extern u32 gpu_opcode_counts[256];
extern i32 gpu_upload_record_index;    // -1 none
extern i32 gpu_download_record_index;  // -1 none
// Unknown commands the console ignores, counted instead of ending the run.
extern u64 gpu_unknown_gp0_count;
extern u64 gpu_unknown_gp1_count;

// ---- life cycle ----
// Reset with VRAM clearing, then the configured video standard.
void gpu_init();
// The console reset's part: gpu_init with the counters and the latched
// frame cleared; the renderer and the configured standard stay.
void gpu_power_reset();
void gpu_set_pal(int pal);
// GP1(00h) (clear_vram 0) and power-on reset (1).
void gpu_reset(int clear_vram);
// Puts the four registers' handlers into the bus's I/O table.
void gpu_install_io();
// The GPU's VBlank step for the VBlank's port (devices/vblank_gpu_port.h),
// channel 2's words and list progress for the DMA's (devices/dma_gpu_port.h)
// and the deferred frame callback for the interrupt service's
// (core/irq_gpu_port.h); app/ installs them at start-up.
const vblank_gpu_port* gpu_vblank_port();
const dma_gpu_port* gpu_dma_port();
const irq_gpu_port* gpu_irq_port();

// ---- ports ----
void gpu_gp0_write(u32 word);
void gpu_gp1_write(u32 word);
u32 gpu_read_status();
// Whether a GPUSTAT read is quiet: it changes no timed device and its bits
// change only through GP0/GP1 and GPUREAD accesses and at the devices' events
// (the DMA walker's progress, VBlank). Not while the VBlank poll hack is on,
// whose reads raise interrupts.
bool gpu_status_read_is_quiet();
u32 gpu_read_data();
void gpu_set_next_source_addr(u32 addr);

vram_image* gpu_vram_base();
vram_image* gpu_vram_image();
// The pixel through the backend; 0 outside VRAM.
u16 gpu_vram_peek(u32 x, u32 y);

// ---- shared decoding ----
// Words a GP0 command takes (the command word included); 0 = unknown,
// 0xFF = polyline.
constexpr u32 GP0_POLYLINE_WORDS = 0xFF;
u32 gp0_command_word_count(u32 opcode);
// 24-bit command colour -> 15-bit colour.
inline u16 gpu_color15(u32 c) {
  return (u16)(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}
// 15-bit colour -> 24-bit colour with the low three bits of each channel
// clear (the colours a polyline keeps between its words).
inline u32 gpu_color24_of15(u16 c) {
  return ((u32)(c & 0x1F) << 3) | ((u32)(c & 0x3E0) << 6) | ((u32)(c & 0x7C00) << 9);
}
inline i32 gpu_sign_extend11(u32 v) { return (i32)(v << 21) >> 21; }
// One vertex word decoded by the X rule.
void gpu_vertex_unpack(u32 word, i32* x, i32* y);
// Nonzero when the X rule takes X as a signed 16-bit value for the current
// command (a tagged sprite packet, or a native-wide tagged packet).
int gpu_x_rule_wide();

// ---- dispatch (gpu_dispatch.cpp) and execution (gpu_exec*.cpp) ----
void gpu_gp0_dispatch();
void gpu_gp0_execute(u8 opcode);

// For tests: clears the counters of this module too.
void gpu_test_reset();
