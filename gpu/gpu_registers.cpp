// The GPU's registers and command FIFO: GP0/GP1 stores, GPUSTAT/GPUREAD loads,
// polylines and CPU<->VRAM pixel words.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus_io.h"
#include "core/dispatch_slow.h"
#include "core/irq_gpu_port.h"
#include "core/irq_state.h"
#include "devices/dma_gpu_port.h"
#include "devices/irq.h"
#include "devices/vblank_gpu_port.h"
#include "diag/event_ring.h"
#include "diag/gpu_diag_services.h"
#include "diag/recorders.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_frame_latch.h"
#include "gpu/gpu_vblank.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_tags.h"
#include "gpu/gpu_ui_groups.h"
#include "gpu/renderer.h"
#include "gpu/vram_dirty.h"
#include "platform/env_switches.h"

// Turns the words that the CPU and DMA store into state changes and renderer calls, through one
// state machine kept in the global gpu. gpu_gp0_write picks a handler by gp0_state: a first word
// fixes the command's length, parameters gather in gp0_cmd_buf until gpu_gp0_dispatch runs, and
// pixel or polyline words go to handlers that put the state back to GP0_WAIT_COMMAND when they
// finish. gpu_gp1_write acts at once and can cut a GP0 command short. A word's source address must
// be set before the word is written.
gpu_core_state gpu;
vram_image gpu_vram;
gpu_display_x_history_record gpu_display_x_history;
// Runs from 0 to 999 and wraps on the thousandth status read. The checkpoint and the state hash
// include it, so an extra status read changes the hash.
u32 gpustat_read_count = 0;
u64 gpu_pollhack_raises = 0;
u64 gpu_gp0_write_count = 0;
u32 gpu_opcode_counts[256];
// Slot in the transfer histories that receives the running upload's words; negative when nothing
// is recorded.
i32 gpu_upload_record_index = -1;
i32 gpu_download_record_index = -1;
u64 gpu_unknown_gp0_count = 0;
u64 gpu_unknown_gp1_count = 0;

static int s_configured_pal = 0;
static vram_image s_upload_staging;  // the finished upload rectangle, rows packed
static i32 s_pollhack = -1;          // PSX_POLLHACK_VBLANK, -1 not read yet
static u8 s_gp0_logged[256 / 8];
static u8 s_gp1_logged[64 / 8];

// ---- unknown commands ----

static void log_unknown(u8* logged, u32 index, const char* what, u32 command, u32 word) {
  // One bit per index, so a repeated command is printed once: index 0x1F is bit 7 of byte 3.
  if (logged[index >> 3] & (1u << (index & 7))) return;
  logged[index >> 3] |= (u8)(1u << (index & 7));
  char msg[96];
  std::snprintf(msg, sizeof msg, "GPU %s command 0x%02X (word 0x%08X)", what, command, word);
  std::fprintf(stderr, "tarnwick: %s; ignored\n", msg);
}

void gpu_note_unknown_gp0(u32 opcode, u32 word) {
  // Counted on each call, also when the message was already printed.
  gpu_unknown_gp0_count++;
  // GP0(1Fh) (interrupt request) passes the FIFO and is unimplemented; the
  // others are unknown to the FIFO already.
  log_unknown(s_gp0_logged, opcode & 0xFF,
              (opcode & 0xFF) == 0x1F ? "GP0 unimplemented" : "GP0 unknown", opcode & 0xFF, word);
}

void gpu_note_unknown_gp1(u32 command, u32 word) {
  gpu_unknown_gp1_count++;
  log_unknown(s_gp1_logged, command & 0x3F, "GP1 unknown", command & 0x3F, word);
}

// ---- decoding ----

u32 gp0_command_word_count(u32 op) {
  // The result includes the command word itself; for uploads it covers the header and not the
  // pixel words that follow.
  op &= 0xFF;
  if (op <= 0x01) return 1;
  if (op == 0x02) return 3;
  if (op <= 0x1F) return 1;
  if (op < 0x40) {
    // Bits 2 to 4 of the opcode pick the entry, the low two bits do not affect the length: 0x2C to
    // 0x2F all give index 3, so 9 words.
    static const u8 poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
    return poly[(op >> 2) & 7];
  }
  if (op < 0x60) {
    if (op & 0x08) return GP0_POLYLINE_WORDS;
    // Bit 4 adds the second vertex's colour word: 0x40 takes 3 words, 0x50 takes 4.
    return (op & 0x10) ? 4 : 3;
  }
  if (op < 0x80) {
    static const u8 rect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
    return rect[(op >> 2) & 7];
  }
  if (op < 0xA0) return 4;
  if (op < 0xE0) return 3;
  if (op < 0xF0) return 1;
  if (op == 0xFF) return 1;
  // 0xF0 to 0xFE end here. The 0 tells gp0_command_word to drop this one word and keep waiting for
  // a command.
  return 0;
}

// X sits in the low half and Y in the high half. Y is an 11-bit signed value under both rules; X
// keeps 16 bits under the wide rule, so a low half of 0x0400 is 1024 there and -1024 otherwise.
void gpu_vertex_unpack(u32 word, i32* x, i32* y) {
  *y = gpu_sign_extend11(word >> 16);
  *x = gpu_x_rule_wide() ? (i32)(i16)(word & 0xFFFF) : gpu_sign_extend11(word);
}

bool gpu_display_x_history_has(u32 x) {
  for (u32 i = 0; i < gpu_display_x_history.count; i++)
    if (gpu_display_x_history.x[i] == x) return true;
  return false;
}

// ---- life cycle ----

void gpu_init() {
  gpu_reset(1);
  // Has to follow gpu_reset, which puts video_mode and the CPU's video standard back to 0.
  gpu.video_mode = (u32)s_configured_pal;
  cpu_set_video_standard(s_configured_pal);
}

// Remembers the choice for later gpu_init calls as well as applying it now. A plain gpu_reset,
// such as GP1(00h), still goes back to video mode 0 until gpu_init or this runs again.
void gpu_set_pal(int pal) {
  s_configured_pal = pal != 0;
  gpu.video_mode = (u32)s_configured_pal;
  cpu_set_video_standard(s_configured_pal);
}

// Puts the command input, transfers, drawing state and display registers to their start values.
// With clear_vram 0 the picture memory survives, which is what GP1(00h) uses; the dirty marks are
// needed only when the memory was really wiped.
void gpu_reset(int clear_vram) {
  gpu_geometry.ws_gpu_reset_state((u32)host_frame_count);
  gpu_dispatch_reset_stats();
  if (clear_vram) {
    std::memset(&gpu_vram, 0, sizeof gpu_vram);
    vram_dirty_mark_all();
  }
  renderer_init(&gpu_vram);
  gpu.gp0_state = GP0_WAIT_COMMAND;
  gpu.gp0_words_collected = 0;
  gpu.gp0_words_needed = 0;
  std::memset(gpu.gp0_cmd_buf, 0, sizeof gpu.gp0_cmd_buf);
  // All ones stands for an unknown guest address.
  gpu.gp0_next_source_addr = 0xFFFFFFFFu;
  gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
  gpu_tags_reset();
  gpu.polyline_color = 0;
  gpu.polyline_prev_x = gpu.polyline_prev_y = 0;
  gpu.polyline_prev_c = 0;
  gpu.polyline_semi_trans = gpu.polyline_has_prev = 0;
  gpu.vram_write_x = gpu.vram_write_y = gpu.vram_write_w = gpu.vram_write_h = 0;
  gpu.vram_write_col = gpu.vram_write_row = 0;
  gpu.vram_write_remaining = 0;
  gpu.vram_read_active = 0;
  gpu.vram_read_x = gpu.vram_read_y = gpu.vram_read_w = gpu.vram_read_h = 0;
  gpu.vram_read_col = gpu.vram_read_row = 0;
  gpu_upload_record_index = -1;
  gpu_download_record_index = -1;
  gpu.texpage_x = gpu.texpage_y = gpu.semi_transparency = gpu.texpage_colors = 0;
  gpu.dither_enabled = gpu.draw_to_display = gpu.texture_disable = 0;
  gpu.texture_disable_allowed = gpu.rect_flip_x = gpu.rect_flip_y = 0;
  gpu.set_mask_bit = gpu.check_mask_bit = gpu.interlace_field = gpu.reverse_flag = 0;
  renderer_set_dither(0);
  gpu.draw_area_left = gpu.draw_area_top = gpu.draw_area_right = gpu.draw_area_bottom = 0;
  gpu_half_screen_marks = {};
  gpu_vblank_reset_marks();
  gpu.draw_offset_x = gpu.draw_offset_y = 0;
  gpu.texture_window_value = 0;
  gpu.hres2 = gpu.hres1 = gpu.vres = gpu.video_mode = 0;
  cpu_set_video_standard(0);
  gpu.display_depth = 0;
  gpu.vertical_interlace = 0;
  gpu.display_disabled = 1;
  gpu.irq1_flag = 0;
  gpu.dma_direction = 0;
  gpu.lcf = 0;
  gpu.display_area_x = gpu.display_area_y = 0;
  // These ranges span 3072 - 512 = 2560 horizontally and 256 - 16 = 240 lines vertically.
  gpu.h_display_x1 = 512;
  gpu.h_display_x2 = 3072;
  gpu.v_display_y1 = 16;
  gpu.v_display_y2 = 256;
  gpu.gpuread_latch = 0;
  gpustat_read_count = 0;
  gpu.fmv_upload_right_edge = 0;
  gpu.fmv_settle_frames = 0;
  // 0 means no height seen yet, so the first GP1(07h) range does not count as a height change.
  gpu.last_display_height = 0;
}

static void source_addr_hook(u32 address) { gpu_set_next_source_addr(address); }

static const vblank_gpu_port k_vblank_port = {gpu_on_vblank};
static const irq_gpu_port k_irq_port = {gpu_run_deferred_frame_callback};

// Channel 2's words and its list walk's progress (devices/dma_gpu_port.h).
static void dma_gp0_write(u32 addr, u32 word) {
  // The address goes first because gp0_command_word copies it while the write below runs.
  gpu_set_next_source_addr(addr);
  gpu_gp0_write(word);
}
static void dma_list_start(u32 head) {
  gpu_dma_marker_reset_list();
  gpu_ui_groups_scan(head);
}
static void dma_list_node(u32 node, u32 count) {
  gpu_ui_groups_node_check(node, count);
  gpu_dma_marker_bump(node, count);
}
// The entries are matched by position, so their order must follow the field order of dma_gpu_port.
static const dma_gpu_port k_dma_port = {dma_gp0_write,  gpu_read_data,      dma_list_start,
                                        gpu_ui_groups_header_check, dma_list_node,
                                        gpu_dma_marker_set, gpu_dma_marker_reset};

void gpu_install_io() {
  bus_io_devices.gpu_read_status = gpu_read_status;
  bus_io_devices.gpu_status_quiet = gpu_status_read_is_quiet;
  bus_io_devices.gpu_read_data = gpu_read_data;
  bus_io_devices.gpu_gp0_write = gpu_gp0_write;
  bus_io_devices.gpu_gp1_write = gpu_gp1_write;
  bus_io_devices.gpu_set_next_source_addr = source_addr_hook;
}

const vblank_gpu_port* gpu_vblank_port() { return &k_vblank_port; }
const dma_gpu_port* gpu_dma_port() { return &k_dma_port; }
const irq_gpu_port* gpu_irq_port() { return &k_irq_port; }

void gpu_set_next_source_addr(u32 addr) { gpu.gp0_next_source_addr = addr; }

vram_image* gpu_vram_base() { return &gpu_vram; }
vram_image* gpu_vram_image() { return &gpu_vram; }

// Coordinates beyond 1024 x 512 give 0 instead of wrapping as transfers do.
u16 gpu_vram_peek(u32 x, u32 y) {
  return x < 1024 && y < 512 ? renderer_vram_read((i32)x, (i32)y) : 0;
}

// ---- CPU-to-VRAM ----

static void vram_write_flush() {
  // Ends an upload: hands the finished rectangle to the renderer, updates the video-width tracking
  // and reopens the command input.
  const i32 x = gpu.vram_write_x, y = gpu.vram_write_y;
  const i32 w = gpu.vram_write_w, h = gpu.vram_write_h;
  u16* staging = &s_upload_staging.px[0][0];
  // The rectangle is read back from gpu_vram and not from the received words, so pixels kept by
  // the mask check go to the renderer with their old values. Source coordinates wrap while staging
  // rows are packed at width w: x 1020 with w 8 reads columns 1020 to 1023, then 0 to 3.
  for (i32 r = 0; r < h; r++)
    for (i32 c = 0; c < w; c++)
      staging[(size_t)r * w + c] = gpu_vram.px[(y + r) & 511][(x + c) & 1023];
  renderer_finish_cpu_upload(x, y, w, h, staging);
  // In 24-bit display mode, uploads at least 256 wide push the right edge outwards, up to 1024: x
  // 640 with w 512 gives 1152, stored as 1024. Nothing is tracked while the settle count is above
  // 0.
  if ((gpu.display_depth & 1) && w >= 256 && gpu.fmv_settle_frames <= 0) {
    const u32 edge = (u32)(x + w > 1024 ? 1024 : x + w);
    if (edge > gpu.fmv_upload_right_edge) gpu.fmv_upload_right_edge = edge;
  }
  // The transfer is closed before the mod hook runs, so the hook finds the input waiting for a
  // command.
  gpu.gp0_state = GP0_WAIT_COMMAND;
  gpu.vram_write_remaining = 0;
  gpu_mod_calls().upload_patches_apply(x, y, w, h);
}

void gpu_upload_record_note_word(i32 index, u32 word);  // transfer histories
void gpu_download_record_note_word(i32 index, u32 word, int ended);

// Writes one pixel of the running upload; false when the rectangle is
// complete (the transfer has been flushed).
static bool vram_write_pixel(u16 value) {
  // Each coordinate wraps by itself at the edge of VRAM, 1024 across and 512 down.
  const u32 tx = (gpu.vram_write_x + gpu.vram_write_col) & 0x3FF;
  const u32 ty = (gpu.vram_write_y + gpu.vram_write_row) & 0x1FF;
  // A protected pixel is left alone, but the position below still advances, so the rest of the
  // rectangle stays aligned.
  if (!(gpu.check_mask_bit && (renderer_vram_read((i32)tx, (i32)ty) & 0x8000))) {
    // The mask setting forces bit 15 on in the stored pixel, whatever the incoming word held.
    gpu_vram.px[ty][tx] = gpu.set_mask_bit ? (u16)(value | 0x8000) : value;
    if (vram_dirty_enabled()) vram_dirty_mark_line(ty);
  }
  if (++gpu.vram_write_col >= gpu.vram_write_w) {
    gpu.vram_write_col = 0;
    if (++gpu.vram_write_row >= gpu.vram_write_h) {
      vram_write_flush();
      return false;
    }
  }
  return true;
}

static void vram_write_word(u32 word) {
  // The whole word is recorded before it is split, because the flush may end the transfer part-way
  // through it.
  if (gpu_upload_record_index >= 0) gpu_upload_record_note_word(gpu_upload_record_index, word);
  // With an odd pixel count the low half completes the rectangle and the high half is padding: a 3
  // x 1 upload takes two words and drops the last 16 bits.
  if (!vram_write_pixel((u16)word)) return;
  if (!vram_write_pixel((u16)(word >> 16))) return;
  // Reached only while the rectangle still has room, so this closes an upload whose word count
  // runs out before its pixels do.
  if (--gpu.vram_write_remaining == 0) vram_write_flush();
}

// ---- polylines ----

static bool line_in_limit(i32 x0, i32 y0, i32 x1, i32 y1) {
  // The limits apply to the distance between the ends: 0 to 1023 across is drawn, 0 to 1024 is
  // not. A skipped segment does not end the polyline; the next one starts from its far end.
  return std::abs(x1 - x0) <= 1023 && std::abs(y1 - y0) <= 511;
}

static void polyline_vertex(u32 word, i32* x, i32* y) {
  // The draw offset is added here, so the previous vertex kept in gpu already contains it and must
  // not be offset again.
  gpu_vertex_unpack(word, x, y);
  *x += gpu.draw_offset_x;
  *y += gpu.draw_offset_y;
}

// Only the top four bits of each half are compared, so 0x55555555 matches, and so does any other
// word with a 5 in both places.
static bool is_end_marker(u32 word) { return (word & 0xF000F000u) == 0x50005000u; }

static void flat_polyline_word(u32 word) {
  // The marker counts only once two vertices are in; before that the same bits are read as a
  // vertex.
  if (is_end_marker(word) && gpu.polyline_has_prev > 1) {
    gpu.gp0_state = GP0_WAIT_COMMAND;
    return;
  }
  i32 x, y;
  polyline_vertex(word, &x, &y);
  if (gpu.polyline_has_prev && line_in_limit(gpu.polyline_prev_x, gpu.polyline_prev_y, x, y))
    renderer_draw_flat_line(gpu.polyline_prev_x, gpu.polyline_prev_y, x, y, gpu.polyline_color);
  gpu.polyline_prev_x = x;
  gpu.polyline_prev_y = y;
  // Stops at 2, meaning two or more vertices; the state loader refuses a larger value for a flat
  // polyline.
  gpu.polyline_has_prev = gpu.polyline_has_prev + 1 > 2 ? 2 : gpu.polyline_has_prev + 1;
}

static void shaded_polyline_word(u32 word) {
  // polyline_has_prev says what the next word is: 0 the first vertex, 1 a colour, 2 a vertex that
  // completes a segment, 3 a colour or the end marker. A line of three vertices runs 0, 1, 2, 3,
  // 2, 3 and then ends on the marker.
  switch (gpu.polyline_has_prev) {
    case 0: {
      i32 x, y;
      polyline_vertex(word, &x, &y);
      gpu.polyline_prev_x = x;
      gpu.polyline_prev_y = y;
      // The first vertex takes its colour from the command word, which gp0_command_word left in
      // polyline_color.
      gpu.polyline_prev_c = gpu.polyline_color;
      gpu.polyline_has_prev = 1;
      break;
    }
    case 2: {
      i32 x, y;
      polyline_vertex(word, &x, &y);
      if (line_in_limit(gpu.polyline_prev_x, gpu.polyline_prev_y, x, y))
        renderer_draw_shaded_line(gpu.polyline_prev_x, gpu.polyline_prev_y,
                                  gpu_color24_of15(gpu.polyline_prev_c), x, y,
                                  gpu_color24_of15(gpu.polyline_color));
      gpu.polyline_prev_x = x;
      gpu.polyline_prev_y = y;
      gpu.polyline_prev_c = gpu.polyline_color;
      gpu.polyline_has_prev = 3;
      break;
    }
    case 3:
      // The marker is tested only where a colour is due, so vertex words with the same bits are
      // never mistaken for it.
      if (is_end_marker(word)) {
        gpu.gp0_state = GP0_WAIT_COMMAND;
        break;
      }
      [[fallthrough]];
    default:  // 1: a colour word
      gpu.polyline_color = gpu_color15(word);
      gpu.polyline_has_prev = 2;
      break;
  }
}

// ---- GP0 ----

static void gp0_command_word(u32 word) {
  const u32 op = word >> 24;
  const u32 n = gp0_command_word_count(op);
  if (n == 0) {
    gpu_note_unknown_gp0(op, word);
    return;
  }
  if (n == GP0_POLYLINE_WORDS) {
    gpu.polyline_semi_trans = (word >> 25) & 1;
    // Both colours start from the command word, since the first vertex has no colour word of its
    // own.
    gpu.polyline_color = gpu.polyline_prev_c = gpu_color15(word);
    gpu.polyline_has_prev = 0;
    // The blend mode is set once for the whole polyline, because its later words bypass
    // gpu_gp0_dispatch; the two counters below are raised here for the same reason.
    renderer_set_blend_mode((i32)gpu.polyline_semi_trans, (i32)gpu.semi_transparency);
    // Bit 28 is bit 4 of the opcode: 0x48 starts a flat polyline, 0x58 a shaded one.
    gpu.gp0_state = (word & (1u << 28)) ? GP0_SHADED_POLYLINE : GP0_FLAT_POLYLINE;
    gpu_count_draw_command();
    gpu_opcode_counts[op]++;
    return;
  }
  gpu.gp0_cmd_buf[0] = word;
  // Keeps the address of the first word; later parameter words overwrite gp0_next_source_addr.
  gpu.gp0_cmd_source_addr = gpu.gp0_next_source_addr;
  gpu.gp0_words_collected = 1;
  gpu.gp0_words_needed = n;
  if (n == 1)
    gpu_gp0_dispatch();
  else
    gpu.gp0_state = GP0_PARAMETERS;
}

void gpu_gp0_write(u32 word) {
  gpu_gp0_write_count++;
  // The phase is saved and put back on exit, so a write made from within another phase returns to
  // that phase.
  const i32 saved_phase = exec_phase_code;
  exec_phase_code = EXEC_PHASE_GP0;
  switch (gpu.gp0_state) {
    case GP0_WAIT_COMMAND:
      gp0_command_word(word);
      break;
    case GP0_PARAMETERS:
      gpu.gp0_cmd_buf[gpu.gp0_words_collected++] = word;
      if ((u32)gpu.gp0_words_collected >= gpu.gp0_words_needed) {
        // The state is reset before the dispatch so that a state the command sets for itself is
        // kept; the other order would overwrite it.
        gpu.gp0_state = GP0_WAIT_COMMAND;
        gpu_gp0_dispatch();
      }
      break;
    case GP0_CPU_TO_VRAM:
      vram_write_word(word);
      break;
    case GP0_FLAT_POLYLINE:
      flat_polyline_word(word);
      break;
    case GP0_SHADED_POLYLINE:
      shaded_polyline_word(word);
      break;
    default:
      gpu.gp0_state = GP0_WAIT_COMMAND;
      break;
  }
  exec_phase_code = saved_phase;
}

// ---- GPUREAD ----

static u16 vram_read_pixel() {
  const u16 v = renderer_vram_read((gpu.vram_read_x + gpu.vram_read_col) & 0x3FF,
                                   (gpu.vram_read_y + gpu.vram_read_row) & 0x1FF);
  // Clearing vram_read_active with the last pixel is how gpu_read_data learns that the rectangle
  // is finished.
  if (++gpu.vram_read_col >= gpu.vram_read_w) {
    gpu.vram_read_col = 0;
    if (++gpu.vram_read_row >= gpu.vram_read_h) gpu.vram_read_active = 0;
  }
  return v;
}

u32 gpu_read_data() {
  // Without a running transfer the latch is returned: the last word read, or the answer to a GP1
  // information request.
  if (!gpu.vram_read_active) return gpu.gpuread_latch;
  u32 word = vram_read_pixel();
  // The second pixel is fetched only if the first did not end the read, so an odd count leaves 0
  // in the top half of its last word.
  if (gpu.vram_read_active) word |= (u32)vram_read_pixel() << 16;
  if (gpu_download_record_index >= 0) {
    gpu_download_record_note_word(gpu_download_record_index, word, !gpu.vram_read_active);
    // The record is released after the final word has been noted with its end flag.
    if (!gpu.vram_read_active) gpu_download_record_index = -1;
  }
  gpu.gpuread_latch = word;
  return word;
}

// ---- GPUSTAT ----

static bool pollhack_on() {
  // The switch is read from the environment once and then cached; gpu_test_reset puts back -1 to
  // have it read again.
  if (s_pollhack < 0) {
    const char* v = env_switch_value("PSX_POLLHACK_VBLANK");
    s_pollhack = v && v[0] == '1';
  }
  return s_pollhack != 0;
}

// With the switch on, a status read can raise an interrupt, so reads are then no longer free of
// side effects.
bool gpu_status_read_is_quiet() { return !pollhack_on(); }

u32 gpu_read_status() {
  // The thousandth read passes the test, as the count is raised before the comparison.
  if (++gpustat_read_count > 999) {
    gpustat_read_count = 0;
    if (pollhack_on()) {
      gpu_pollhack_raises++;
      // Flipped before the word is assembled, so this same read already returns the new bit 31.
      gpu.lcf ^= 1;
      irq_raise(IRQ_VBLANK, 0);
      event_ring_push(10, 16, 0xFFFFFFFFu);
    }
  }
  // Each field is masked to its width before shifting, so a stray high bit cannot spill into its
  // neighbour: semi_transparency 2 sets bit 6, which is 0x40.
  u32 s = 0;
  s |= (gpu.texpage_x & 15) << 0;
  s |= (gpu.texpage_y & 1) << 4;
  s |= (gpu.semi_transparency & 3) << 5;
  s |= (gpu.texpage_colors & 3) << 7;
  s |= (gpu.dither_enabled & 1) << 9;
  s |= (gpu.draw_to_display & 1) << 10;
  s |= (gpu.set_mask_bit & 1) << 11;
  s |= (gpu.check_mask_bit & 1) << 12;
  s |= (gpu.interlace_field & 1) << 13;
  s |= (gpu.reverse_flag & 1) << 14;
  s |= (gpu.texture_disable & 1) << 15;
  s |= (gpu.hres2 & 1) << 16;
  s |= (gpu.hres1 & 3) << 17;
  s |= (gpu.vres & 1) << 19;
  s |= (gpu.video_mode & 1) << 20;
  s |= (gpu.display_depth & 1) << 21;
  s |= (gpu.vertical_interlace & 1) << 22;
  s |= (gpu.display_disabled & 1) << 23;
  s |= (gpu.irq1_flag & 1) << 24;
  // Commands run to their end as they arrive, so the GPU is always ready
  // for a command (26) and a DMA block (28). The DMA request (25) follows
  // the direction: none when off, ready for the FIFO and for CPU-to-VRAM
  // words, and for VRAM-to-CPU only while a VRAM read has words to give.
  const u32 ready_to_send = gpu.vram_read_active ? 1u : 0u;
  switch (gpu.dma_direction & 3) {
    case 1:
    case 2: s |= 1u << 25; break;
    case 3: s |= ready_to_send << 25; break;
    default: break;
  }
  s |= 1u << 26;
  s |= ready_to_send << 27;
  s |= 1u << 28;
  s |= (gpu.dma_direction & 3) << 29;
  s |= (gpu.lcf & 1) << 31;
  return s;
}

// ---- GP1 ----

static void gp1_display_area(u32 word) {
  gpu.display_area_x = word & 0x3FF;
  gpu.display_area_y = (word >> 10) & 0x1FF;
  const u32 x = gpu.display_area_x;
  // The history holds up to four distinct X positions, oldest first. An X already listed is not
  // moved to the end; a fifth one pushes out the oldest. GP1(03h) uses the list to find the
  // buffers to clear.
  if (!gpu_display_x_history_has(x)) {
    gpu_display_x_history_record& h = gpu_display_x_history;
    if (h.count == 4) {
      for (int i = 0; i < 3; i++) h.x[i] = h.x[i + 1];
      h.count = 3;
    }
    h.x[h.count++] = x;
  }
  gpu_timeline_push(2, gpu.display_area_x, gpu.display_area_y);
}

static void gp1_vertical_range(u32 word) {
  const u32 y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
  // A reversed range counts as height 0 instead of wrapping to a huge unsigned number.
  const u32 height = y2 < y1 ? 0 : y2 - y1;
  // A new height in 24-bit mode drops the measured video width and sets the settle count to 3,
  // which keeps uploads from being measured meanwhile.
  if ((gpu.display_depth & 1) && gpu.last_display_height != 0 &&
      gpu.last_display_height != height) {
    gpu.fmv_upload_right_edge = 0;
    gpu.fmv_settle_frames = 3;
  }
  gpu.v_display_y1 = y1;
  gpu.v_display_y2 = y2;
  // An empty range is not remembered: going from 240 to 0 and back to 240 triggers the step above
  // on the way to 0 but not on the way back.
  if (y1 < y2) gpu.last_display_height = height;
}

static void gp1_display_mode(u32 word) {
  gpu.hres1 = word & 3;
  gpu.vres = (word >> 2) & 1;
  gpu.video_mode = (word >> 3) & 1;
  cpu_set_video_standard((i32)gpu.video_mode);
  const u32 depth = (word >> 4) & 1;
  // Must compare before display_depth is overwritten; an edge measured at one colour depth does
  // not hold for the other.
  if (depth != gpu.display_depth) gpu.fmv_upload_right_edge = 0;
  gpu.display_depth = depth;
  gpu.vertical_interlace = (word >> 5) & 1;
  // Without interlace the field flag stays 0, which also fixes status bit 13.
  if (!gpu.vertical_interlace) gpu.interlace_field = 0;
  gpu.hres2 = (word >> 6) & 1;
  gpu.reverse_flag = (word >> 7) & 1;
}

static void gp1_info(u32 word) {
  // Requests not listed leave the latch as it was.
  switch (word & 0xF) {
    case 2: gpu.gpuread_latch = gpu.texture_window_value; break;
    // Y goes above a 10-bit X: top 16 and left 320 give 0x4140.
    case 3: gpu.gpuread_latch = ((u32)gpu.draw_area_top << 10) | (u32)gpu.draw_area_left; break;
    case 4:
      gpu.gpuread_latch = ((u32)gpu.draw_area_bottom << 10) | (u32)gpu.draw_area_right;
      break;
    case 5:
      // Both offsets are packed as 11-bit two's complement: X -1 becomes 0x7FF and Y -1 becomes
      // 0x3FF800.
      gpu.gpuread_latch = (((u32)gpu.draw_offset_y << 11) & 0x3FF800) |
                          ((u32)gpu.draw_offset_x & 0x7FF);
      break;
    case 7: gpu.gpuread_latch = 2; break;
    case 8: gpu.gpuread_latch = 0; break;
    default: break;
  }
}

void gpu_gp1_write(u32 word) {
  // The top two bits are ignored, so 0x43 acts as 0x03.
  const u32 cmd = (word >> 24) & 0x3F;
  switch (cmd) {
    case 0x00:
      gpu_reset(0);
      break;
    case 0x01:
      // Abandons a running upload without vram_write_flush: pixels already stored stay in
      // gpu_vram, but the finished-rectangle step is skipped.
      if (gpu.gp0_state == GP0_CPU_TO_VRAM) renderer_hd_upload(0);
      gpu.gp0_state = GP0_WAIT_COMMAND;
      gpu.gp0_words_collected = 0;
      gpu.gp0_words_needed = 0;
      gpu.vram_write_remaining = 0;
      break;
    case 0x02:
      gpu.irq1_flag = 0;
      break;
    case 0x03:
      // Runs only when the display goes from on to off, so it has to come before display_disabled
      // is updated. It covers the remembered display positions over the full 512 lines.
      if ((word & 1) && !gpu.display_disabled && gpu_geometry.ws_mode() == 2 && gpu_geometry.ws_clear_reveal())
        for (u32 i = 0; i < gpu_display_x_history.count; i++)
          renderer_wide_fill_flags((i32)gpu_display_x_history.x[i], 0, 512, 0, 3);
      gpu.display_disabled = word & 1;
      break;
    case 0x04:
      gpu.dma_direction = word & 3;
      break;
    case 0x05:
      gp1_display_area(word);
      break;
    case 0x06:
      gpu.h_display_x1 = word & 0xFFF;
      gpu.h_display_x2 = (word >> 12) & 0xFFF;
      break;
    case 0x07:
      gp1_vertical_range(word);
      break;
    case 0x08:
      gp1_display_mode(word);
      break;
    case 0x09:
      // Allows GP0(E1h) and textured polygons to set the texture-disable
      // bit; without the permission the bit reads 0.
      gpu.texture_disable_allowed = word & 1;
      // Withdrawing the permission also clears a bit that is already set, which keeps the rule
      // that state_in_range checks.
      gpu.texture_disable &= gpu.texture_disable_allowed;
      break;
    default:
      if (cmd >= 0x10 && cmd <= 0x1F)
        gp1_info(word);
      else
        gpu_note_unknown_gp1(cmd, word);
      break;
  }
}

// The command counters, the once-only log marks and the display history.
static void counters_reset() {
  // gpustat_read_count is not cleared here because gpu_reset does that, and both callers go on to
  // reset.
  gpu_gp0_write_count = 0;
  std::memset(gpu_opcode_counts, 0, sizeof gpu_opcode_counts);
  gpu_unknown_gp0_count = gpu_unknown_gp1_count = 0;
  std::memset(s_gp0_logged, 0, sizeof s_gp0_logged);
  std::memset(s_gp1_logged, 0, sizeof s_gp1_logged);
  gpu_pollhack_raises = 0;
  gpu_display_x_history = {};
}

void gpu_power_reset() {
  counters_reset();
  gpu_frame_latch_clear();
  gpu_init();
}

// Uses gpu_reset and not gpu_init, so video_mode ends at 0 whatever standard is configured.
void gpu_test_reset() {
  counters_reset();
  s_pollhack = -1;
  gpu_reset(1);
}
