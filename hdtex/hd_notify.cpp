/*
 * Passes VRAM changes on to the current session, so that the Hashes.ini upload store and the
 * config.yaml dump tracking stay in step with VRAM. Positions are wrapped into the 1024 x 512
 * image, and a change that cannot be followed in detail flushes all tracking instead. Uploads are
 * read back from hd_vram, so their words must be stored before the notification. The session also
 * remembers the rectangles of uploads its pack knows, from which tracking is rebuilt after a load.
 * A tap can log the calls with or without a session.
 */
#include "hdtex/hd_notify.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "gpu/gpu.h"
#include "hdtex/hd_dump_track.h"
#include "hdtex/hd_hash.h"
#include "hdtex/hd_pack.h"
#include "hdtex/hd_services.h"
#include "hdtex/hd_session.h"
#include "hdtex/hd_tracking.h"

const u16* hd_vram = nullptr;
u8 hd_dump_suspended = 0;

// Either switch turns the log on; each also forces its own query, hd_tracking_wanted or
// hd_dumping_active, to answer 1 without a session.
int hd_tap_tracking = 0;
int hd_tap_dumping = 0;
hd_tap_call hd_tap_log[HD_TAP_LOG];
int hd_tap_log_count = 0;

namespace {

void note(int kind, i32 a = 0, i32 b = 0, i32 c = 0, i32 d = 0, i32 e = 0, i32 f = 0, i32 g = 0,
          i32 h = 0) {
  hd_tap_note(kind, a, b, c, d, e, f, g, h);
}

}  // namespace

void hd_tap_note(int kind, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f, i32 g, i32 h) {
  if (hd_tap_tracking == 0 && hd_tap_dumping == 0) return;
  if (hd_tap_log_count < HD_TAP_LOG) hd_tap_log[hd_tap_log_count] = {kind, {a, b, c, d, e, f, g, h}};
  // Counts on past the end of the log, so the count may exceed HD_TAP_LOG and a reader must limit
  // its index.
  hd_tap_log_count++;
}

namespace {

// Reads w x h words at (x, y), wrapping at VRAM's edges.
void read_rect(const u16* vram, u32 x, u32 y, u32 w, u32 h, std::vector<u16>* out) {
  // The output is packed, w words per row. With x 1020 and w 8, a row takes columns 1020..1023 and
  // then 0..3.
  out->resize(std::size_t{w} * h);
  for (u32 i = 0; i < h; ++i) {
    const u16* row = vram + ((y + i) & 0x1FF) * 1024u;
    for (u32 j = 0; j < w; ++j) (*out)[std::size_t{i} * w + j] = row[(x + j) & 0x3FF];
  }
}

void write_notify(i32 x, i32 y, i32 w, i32 h) {
  texture_pack_session* s = hd_current_session;
  if (w <= 0 || h <= 0 || s == nullptr) return;
  if (w > 1024 || h > 512) {
    hd_flush_all();
    return;
  }
  // The mask also brings negative positions into range: x -1 becomes 1023.
  const u16 px = static_cast<u16>(x & 0x3FF), py = static_cast<u16>(y & 0x1FF);
  if (s->pack != nullptr) hd_store_note_write(&s->pack->store, px, py, static_cast<u16>(w), static_cast<u16>(h));
  hd_dump_note_write(s->yaml_pack, px, py, static_cast<u32>(w), static_cast<u32>(h));
}

}  // namespace

void hd_tap_reset() {
  hd_tap_tracking = 0;
  hd_tap_dumping = 0;
  hd_tap_log_count = 0;
}

int hd_tracking_wanted() {
  if (hd_tap_tracking != 0) return 1;
  const texture_pack_session* s = hd_current_session;
  return s != nullptr && (s->replacements != 0 || s->dumping != 0) ? 1 : 0;
}

int hd_dumping_active() {
  if (hd_tap_dumping != 0) return 1;
  return hd_current_session != nullptr ? hd_current_session->dumping : 0;
}

void hd_set_vram(const u16* image) {
  hd_vram = image;
  hd_tracking_bind(hd_current_session != nullptr ? hd_current_session->pack : nullptr, image);
}

void hd_vram_reset(vram_image* vram) {
  note(6);
  // The new image is bound before the flush, and a null one leaves hd_vram null, which the copy
  // and upload paths test for.
  hd_set_vram(vram != nullptr ? &vram->px[0][0] : nullptr);
  if (hd_current_session != nullptr) hd_flush_all();
}

void hd_vram_write_notify(i32 x, i32 y, i32 w, i32 h) {
  note(0, x, y, w, h);
  write_notify(x, y, w, h);
}

void hd_vram_transfer_notify(i32 x, i32 y, i32 w, i32 h) {
  note(2, x, y, w, h);
  write_notify(x, y, w, h);
}

void hd_vram_copy_begin(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  note(3, sx, sy, dx, dy, w, h);
  texture_pack_session* s = hd_current_session;
  if (s == nullptr || hd_vram == nullptr) return;
  // Dropped first, so a copy that was begun and never ended cannot be committed by a later end.
  s->copy_pending = 0;
  // Negative sizes become huge unsigned values and fail the range test. Unlike a plain write, a
  // zero size flushes too.
  const u32 uw = static_cast<u32>(w), uh = static_cast<u32>(h);
  if (uw < 1 || uw > 1024 || uh < 1 || uh > 512) {
    hd_flush_all();
    return;
  }
  const u16 ux = static_cast<u16>(dx & 0x3FF), uy = static_cast<u16>(dy & 0x1FF);
  // For the store, a copy's destination is simply overwritten.
  if (s->pack != nullptr) hd_store_note_write(&s->pack->store, ux, uy, static_cast<u16>(uw), static_cast<u16>(uh));
  const int r = hd_dump_note_copy(s->yaml_pack, static_cast<u32>(sx & 0x3FF), static_cast<u32>(sy & 0x1FF),
                                  ux, uy, uw, uh, hd_vram, HD_VRAM_WORDS);
  // A positive answer leaves work that hd_vram_copy_end commits from VRAM; otherwise the
  // destination is noted as a plain write.
  if (r > 0) {
    s->copy_pending = 1;
  } else {
    hd_dump_note_write(s->yaml_pack, ux, uy, uw, uh);
  }
}

void hd_vram_copy_end() {
  note(4);
  texture_pack_session* s = hd_current_session;
  if (s == nullptr || s->copy_pending != 1) return;
  s->copy_pending = 0;
  hd_dump_commit(s->yaml_pack, hd_vram, HD_VRAM_WORDS);
}

void hd_upload_with_data(i32 x, i32 y, i32 w, i32 h) {
  note(1, x, y, w, h);
  texture_pack_session* s = hd_current_session;
  if (h < 1 || h > 512 || w < 1 || w > 1024 || s == nullptr || hd_vram == nullptr) return;
  if (w == 1024 && h == 512) {
    hd_flush_all();
    return;
  }
  const u16 ux = static_cast<u16>(x & 0x3FF), uy = static_cast<u16>(y & 0x1FF);
  std::vector<u16> buffer;
  try {
    read_rect(hd_vram, ux, uy, static_cast<u32>(w), static_cast<u32>(h), &buffer);
  } catch (const std::bad_alloc&) {
    hd_flush_all();
    return;
  }
  u32 crc = 0;
  if (s->pack != nullptr)
    hd_store_note_upload(&s->pack->store, ux, uy, static_cast<u16>(w), static_cast<u16>(h),
                         buffer.data(), buffer.size(), &crc);
  hd_dump_note_upload(s->yaml_pack, ux, uy, static_cast<u32>(w), static_cast<u32>(h), hd_vram,
                      HD_VRAM_WORDS);
  // Only uploads whose checksum the pack lists are worth remembering, which keeps the history
  // short.
  if (s->pack != nullptr && hashes_ini_pack_has_upload_crc(s->pack, crc)) {
    const hd_reseed_rect rect{ux, uy, static_cast<u16>(w), static_cast<u16>(h)};
    std::vector<hd_reseed_rect>& hist = s->upload_history;
    // A repeated rectangle is not added again and keeps its old place in the order.
    if (std::find(hist.begin(), hist.end(), rect) == hist.end()) hist.push_back(rect);
    for (;;) {
      // The oldest go first until both the count and the total area fit, but the last one left
      // stays even if it alone exceeds the area limit.
      if (hist.size() < 2) break;
      u64 area = 0;
      for (const hd_reseed_rect& r : hist) area += u64{r.w} * r.h;
      if (hist.size() <= HD_HISTORY_MAX && area <= HD_HISTORY_MAX_PIXELS) break;
      hist.erase(hist.begin());
    }
  }
}

void hd_count_applied_draw() {
  if (hd_current_session != nullptr) ++hd_current_session->counters.applied_draws;
}

void hd_count_gl_cache_fill(int evicted) {
  // An eviction and an upload are counted apart; one call adds to just one of them.
  if (hd_current_session == nullptr) return;
  if (evicted != 0) ++hd_current_session->counters.gl_evictions;
  else ++hd_current_session->counters.gl_uploads;
}

void hd_reseed_after_load() {
  texture_pack_session* s = hd_current_session;
  if (s == nullptr) return;
  // Flushed first, so the uploads noted below go into emptied tracking.
  hd_flush_all();
  if (s->pack == nullptr || hd_vram == nullptr || s->upload_history.empty()) return;
  std::vector<u16> buffer;
  for (const hd_reseed_rect& r : s->upload_history) {
    read_rect(hd_vram, r.x, r.y, r.w, r.h, &buffer);
    const u32 crc = hd_crc32_u16(buffer.data(), buffer.size());
    // VRAM may now hold something else at a remembered place, so a rectangle is noted again only
    // if its present words have a checksum the pack lists.
    if (hashes_ini_pack_has_upload_crc(s->pack, crc))
      hd_store_note_upload(&s->pack->store, r.x, r.y, r.w, r.h, buffer.data(), buffer.size(), nullptr);
  }
}
