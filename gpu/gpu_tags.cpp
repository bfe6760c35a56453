// Packet digests, tag tables, tagged sprite packets, transfer histories and
// the quad capture.
#include "gpu/gpu_tags.h"

#include <cstring>
#include <initializer_list>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/bios_dispatch.h"
#include "core/mod_arena.h"
#include "diag/diag.h"
#include "diag/recorders.h"
#include "gpu/gpu.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"

// Recognises guest drawing packets by address and command-word hash, and keeps short logs of VRAM
// transfers and captured quads for later reading. A writer stores key, frame and digest in a
// probed hash table; at draw time the command in gpu.gp0_cmd_buf is hashed again, and a tag counts
// only if it is fresh and the digests agree. Sprite records are matched by address grid and tag
// word instead, once a region is configured. A transfer is logged in two steps: a begin call
// returns an index, which the note_word calls take to add data words.
prim_tag_table gpu_hud_tags;
prim_tag_table gpu_hud_class_tags;
prim_tag_table gpu_side_fill_tags;
prim_tag_table gpu_backdrop_quad_tags;
tile_tag_table gpu_tile_tags;
gpu_packet_tag_stats_record gpu_packet_tag_stats;

// Size 0 means no region is configured; the base is kept without its segment bits.
static u32 s_sprite_base = 0, s_sprite_size = 0;
static gpu_upload_record s_uploads[GPU_UPLOAD_RECORDS];
// The upload log fills once and then refuses new records. The download log is a ring, so its total
// may run past the array size.
static i32 s_upload_count = 0;
static gpu_download_record s_downloads[GPU_DOWNLOAD_RECORDS];
static u64 s_download_total = 0;
static u8 s_quads_armed = 0;
static i32 s_quad_count = 0;
static gpu_quad_record s_quads[GPU_QUAD_CAPTURE];

constexpr u64 FNV_BASIS = 0x14650fb0739d0383ull;
constexpr u64 FNV_PRIME = 0x100000001b3ull;

// Takes each word's bytes from low to high, so the result does not depend on the host's byte
// order. Tags store only this digest, not the words, so writer and reader must hash the same words
// with the same count.
u64 gpu_packet_digest(const u32* words, u32 count) {
  u64 h = FNV_BASIS;
  for (u32 i = 0; i < count; i++)
    for (int b = 0; b < 4; b++) {
      h ^= (words[i] >> (8 * b)) & 0xFF;
      h *= FNV_PRIME;
    }
  return (h ^ count) * FNV_PRIME;
}

// ---- tag tables ----

static bool fresh(u32 stamp, u32 frame) { return !(frame < stamp || frame - stamp > 2); }

i32 gpu_prim_tag_lookup(const prim_tag_table* table, u32 key, u32 count, u32 frame, i32* value) {
  if (!table) return 0;
  // An empty slot is skipped, not taken as the end of the run. The mask wraps the index: key
  // 0x3FFC starts at slot 4095 and goes on at slot 0.
  for (u32 k = 0; k < 8; k++) {
    const prim_tag_entry& e = table->slot[((key >> 2) + k) & (PRIM_TAG_SLOTS - 1)];
    if (!e.valid || e.key != key) continue;
    // An entry written at frame 10 is fresh at 10, 11 and 12. It is stale at 13, and also at 9,
    // when the frame counter has gone back.
    if (!fresh(e.frame, frame)) return -1;
    // The limit of 16 is tested before the digest, so no more than 16 words of the command buffer
    // are hashed. The value is left untouched unless the answer is 1.
    if (e.count != count || count > 16 || e.digest != gpu_packet_digest(gpu.gp0_cmd_buf, count))
      return -2;
    if (value) *value = e.value;
    return 1;
  }
  return 0;
}

bool gpu_prim_tag_write(prim_tag_table* table, u32 key, u32 frame, i8 value, const u32* words,
                        u32 count) {
  for (u32 k = 0; k < 8; k++) {
    prim_tag_entry& e = table->slot[((key >> 2) + k) & (PRIM_TAG_SLOTS - 1)];
    // A slot is free when it is not valid or already holds this key. Age does not free it: stale
    // entries of eight other keys still block the run until a reset.
    if (e.valid && e.key != key) continue;
    e = {key, frame, value, 1, count, gpu_packet_digest(words, count)};
    return true;
  }
  return false;
}

// Drops the segment bits, so the cached and uncached views of one address are judged alike, then
// accepts main RAM or the mod arena.
static bool packet_address_usable(u32 addr) {
  const u32 phys = addr & 0x1FFFFFFF;
  return phys < bus_ram_active_size || bus_arena_range_ok(phys, 4);
}

u32 gpu_packet_tag_lookup(i32* value) {
  const u32 addr = gpu.gp0_cmd_source_addr;
  // 0xFFFFFFFF is taken as a command without a source address. The key below is an address, so
  // such a command cannot be looked up.
  if (addr == 0xFFFFFFFFu || gpu.gp0_words_needed < 1 || gpu.gp0_words_needed > 12 || (addr & 3))
    return 0;
  if (!packet_address_usable(addr)) return 0;
  i32 v = 0;
  const u32 frame = (u32)host_frame_count;
  const i32 r = gpu_prim_tag_lookup(&gpu_hud_tags, bus_word_offset(addr), gpu.gp0_words_needed,
                                    frame, &v);
  if (r == 1) {
    gpu_packet_tag_stats.hits++;
    gpu_packet_tag_stats.last_hit_frame = frame;
    gpu_packet_tag_stats.last_value = v;
    if (value) *value = v;
    return 1;
  }
  // Changed and stale tags are counted, a plain miss is not; the caller gets 0 for all three.
  if (r == -2) gpu_packet_tag_stats.changed++;
  if (r == -1) gpu_packet_tag_stats.stale++;
  return 0;
}

// Clearing the valid flags is enough, since lookup and write test them before using any other
// field.
void gpu_tags_reset() {
  for (prim_tag_table* t : {&gpu_hud_tags, &gpu_hud_class_tags, &gpu_side_fill_tags,
                            &gpu_backdrop_quad_tags})
    for (prim_tag_entry& e : t->slot) e.valid = 0;
  for (tile_tag_entry& e : gpu_tile_tags.slot) e.valid = 0;
}

// ---- tagged sprite packets ----

void gpu_sprite_region_configure(u32 base, u32 size) {
  base &= 0x1FFFFFFF;
  if ((base & 31) || size < 32) {
    s_sprite_base = 0;
    s_sprite_size = 0;
    return;
  }
  s_sprite_base = base;
  s_sprite_size = size;
}

bool gpu_sprite_region_configured() { return s_sprite_size != 0; }

static u32 sprite_tag_at(u32* record) {
  if (!s_sprite_size || gpu.gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
  const u32 a = gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
  // The command word sits 4 bytes into a 32-byte record. With base 0x1000 and size 64, the
  // addresses 0x1004 and 0x1024 match (rel 0 and 32), while 0x1044 gives rel 64, above the limit
  // of 32.
  if (a < s_sprite_base + 4) return 0;
  const u32 rel = a - s_sprite_base - 4;
  if ((rel & 31) || rel > s_sprite_size - 32) return 0;
  const u32 tag = bus_read32(a + 24);
  // Bit 31 is ignored in the comparison, but the caller gets the whole word with that bit in it.
  const u32 low = tag & 0x7FFFFFFF;
  if (low != SPRITE_TAG_FIRST && low != SPRITE_TAG_SECOND) return 0;
  if (record) *record = a - 4;
  return tag;
}

u32 gpu_sprite_tag_addr() {
  u32 record = 0;
  return sprite_tag_at(&record) ? record : 0;
}

u32 gpu_sprite_tag_word() { return sprite_tag_at(nullptr); }

int gpu_x_rule_wide() {
  if (!s_sprite_size) return 0;
  const u32 rec = gpu_sprite_tag_addr();
  // A tagged sprite record is enough by itself; other packets depend on the geometry side's mode,
  // suppression and packet tag.
  if (rec != 0 && (gpu.gp0_cmd_source_addr & 0x1FFFFFFF) != 4) return 1;
  return gpu_geometry.ws_mode() == 2 && !gpu_geometry.ws_suppressed() && gpu_geometry.ws_current_packet_tag() != 0;
}

// ---- transfer histories ----

static u32 reg(int n) { return cpu_context_ptr ? cpu_context_ptr->gpr[n] : 0; }

i32 gpu_upload_record_begin(u16 x, u16 y, u16 w, u16 h) {
  if (s_upload_count >= GPU_UPLOAD_RECORDS) return -1;
  gpu_upload_record& r = s_uploads[s_upload_count];
  r = {};
  r.x = x, r.y = y, r.w = w, r.h = h;
  r.dispatch_key = exec_last_dispatch_key;
  // The guest's registers by MIPS number: 29 is sp, 31 ra, 16 to 23 the s registers, 4 and 5 the
  // first two arguments. They read as 0 while there is no CPU context.
  r.sp = reg(29), r.ra = reg(31), r.s1 = reg(17), r.s2 = reg(18), r.a0 = reg(4), r.a1 = reg(5);
  r.frame = (u32)host_frame_count;
  const u32 sp = r.sp & bus_ram_mask & 0x7FFFFF;
  const u8* ram = bus_ram_base();
  for (u32 i = 0; i < 10 && ram; i++) {
    const u32 off = sp + 4 * i;
    // Stack words that would lie past the end of RAM keep the zero set above.
    if (off + 4 <= bus_ram_active_size) std::memcpy(&r.stack[i], ram + off, 4);
  }
  return s_upload_count++;
}

i32 gpu_download_record_begin(u16 x, u16 y, u16 w, u16 h) {
  // The mask fits a ring of 256 and must change with GPU_DOWNLOAD_RECORDS. With 300 downloads
  // already logged, the next one takes slot 44 and overwrites the oldest.
  const u32 slot = (u32)(s_download_total & 0xFF);
  gpu_download_record& r = s_downloads[slot];
  r = {};
  r.x = x, r.y = y, r.w = w, r.h = h;
  r.dispatch_key = exec_last_dispatch_key;
  r.sp = reg(29), r.s1 = reg(17);
  r.frame = (u32)host_frame_count;
  s_download_total++;
  return (i32)slot;
}

void gpu_upload_record_note_word(i32 index, u32 word) {
  // The -1 of a full history is dropped here, so a caller can pass the index on unchecked.
  if (index < 0 || index >= s_upload_count) return;
  gpu_upload_record& r = s_uploads[index];
  // The first four words are stored while count keeps growing, so count may exceed the words held.
  if (r.count < 4) r.words[r.count] = word;
  r.count++;
}

void gpu_download_record_note_word(i32 index, u32 word, int) {
  if (index < 0 || index >= (i32)GPU_DOWNLOAD_RECORDS) return;
  gpu_download_record& r = s_downloads[index];
  if (r.count < 4) r.words[r.count] = word;
  r.count++;
}

i32 gpu_upload_history_count() { return s_upload_count; }

u32 gpu_upload_history_entry(i32 i, u32* x, u32* y, u32* w, u32* h, u32* word0, u32* word1,
                             u32* count) {
  if (i < 0 || i >= s_upload_count) return 0;
  const gpu_upload_record& r = s_uploads[i];
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.w;
  if (h) *h = r.h;
  if (word0) *word0 = r.words[0];
  if (word1) *word1 = r.words[1];
  if (count) *count = r.count;
  return 1;
}

u32 gpu_upload_history_words(i32 i, u32* key, u32* sp, u32* ra, u32* s1, u32 stack[10]) {
  if (i < 0 || i >= s_upload_count) return 0;
  const gpu_upload_record& r = s_uploads[i];
  if (key) *key = r.dispatch_key;
  if (sp) *sp = r.sp;
  if (ra) *ra = r.ra;
  if (s1) *s1 = r.s1;
  if (stack) std::memcpy(stack, r.stack, sizeof r.stack);
  return 1;
}

u32 gpu_upload_history_extra(i32 i, u32* s2, u32* a0, u32* a1, u32* frame) {
  if (i < 0 || i >= s_upload_count) return 0;
  const gpu_upload_record& r = s_uploads[i];
  if (s2) *s2 = r.s2;
  if (a0) *a0 = r.a0;
  if (a1) *a1 = r.a1;
  if (frame) *frame = r.frame;
  return 1;
}

u64 gpu_download_history_total() { return s_download_total; }
u64 gpu_download_history_count() {
  return s_download_total < GPU_DOWNLOAD_RECORDS ? s_download_total : GPU_DOWNLOAD_RECORDS;
}

static const gpu_download_record* download_at(u64 i) {
  if (i >= gpu_download_history_count()) return nullptr;
  // Index 0 is the oldest record held. After 300 downloads it is slot (300 + 0) & 0xFF = 44, the
  // next one to be overwritten.
  const u64 slot = s_download_total <= GPU_DOWNLOAD_RECORDS ? i : (s_download_total + i) & 0xFF;
  return &s_downloads[slot];
}

u32 gpu_download_history_entry(u64 i, u32* x, u32* y, u32* w, u32* h, u32* key, u32* sp,
                               u32* s1, u32* word0, u32* word1, u32* count) {
  const gpu_download_record* r = download_at(i);
  if (!r) return 0;
  if (x) *x = r->x;
  if (y) *y = r->y;
  if (w) *w = r->w;
  if (h) *h = r->h;
  if (key) *key = r->dispatch_key;
  if (sp) *sp = r->sp;
  if (s1) *s1 = r->s1;
  if (word0) *word0 = r->words[0];
  if (word1) *word1 = r->words[1];
  if (count) *count = r->count;
  return 1;
}

// Also 0 for an index out of range, which looks the same as a record made at frame 0.
u32 gpu_download_history_time(u64 i) {
  const gpu_download_record* r = download_at(i);
  return r ? r->frame : 0;
}

// ---- quad capture ----

void gpu_capture_quads_arm() {
  s_quads_armed = 1;
  s_quad_count = 0;
}
bool gpu_capture_quads_armed() { return s_quads_armed != 0; }
void gpu_capture_quads_note(const i32 x[4], const i32 y[4], const u32 c[4]) {
  // Keeps the first 32 quads after arming and ignores the rest.
  if (!s_quads_armed || s_quad_count >= GPU_QUAD_CAPTURE) return;
  gpu_quad_record& q = s_quads[s_quad_count++];
  for (int i = 0; i < 4; i++) {
    q.x[i] = x[i];
    q.y[i] = y[i];
    q.color[i] = c[i] & 0xFFFFFF;
  }
}
// Ends the capture but keeps its count, so a second call returns the same quads. The pointer is to
// the static buffer, which the next armed capture overwrites.
i32 gpu_capture_quads_take(const gpu_quad_record** out) {
  s_quads_armed = 0;
  if (out) *out = s_quads;
  return s_quad_count;
}

// ---- comparators and stubs ----

u32 gpu_ring_stats_none() { return 0; }
u32 gpu_ring_stats_none2() { return 0; }
u32 gpu_ring_capacity() { return 12; }
u32 gpu_frame_dump_none() { return 0; }
void gpu_ring_range_none(u32* a, u32* b) {
  if (a) *a = 0;
  if (b) *b = 0;
}
static u16 s_dma_marker = 0;
void gpu_dma_marker_reset_list() { s_dma_marker = 0xFFFF; }
void gpu_dma_marker_bump(u32, u32 count) {
  // The marker is 16 bits wide, so the first empty node after a reset takes it from 0xFFFF to 0.
  if (count == 0) s_dma_marker++;
}
void gpu_dma_marker_reset() { s_dma_marker = 0xFFFF; }
void gpu_dma_marker_set(i32 marker) { s_dma_marker = (u16)marker; }

// Only counts and flags are reset; old record contents stay until a begin call clears the slot it
// takes.
void gpu_tags_test_reset() {
  s_sprite_base = s_sprite_size = 0;
  s_upload_count = 0;
  s_download_total = 0;
  s_quads_armed = 0;
  s_quad_count = 0;
  gpu_packet_tag_stats = {};
  gpu_tags_reset();
}
