/*
 * Finds the pixels that stand in for a textured draw, and the mapping from the draw's texels onto
 * them, in the current session's pack. The draw becomes one request record, which may be noted for
 * the texture dump. It is then answered by the Hashes.ini path, through the upload match and the
 * background loader, or by the config.yaml path, through a single image or a composition of
 * several. A heap holder goes out with a filled result and owns its pixels until release. An
 * answer of 0 leaves neither a holder nor partly filled fields behind.
 */
#include "hdtex/hd_lookup.h"

#include <exception>
#include <new>
#include <vector>

#include "hdtex/hd_candidates.h"
#include "hdtex/hd_composition.h"
#include "hdtex/hd_match.h"
#include "hdtex/hd_notify.h"
#include "hdtex/hd_pack.h"
#include "hdtex/hd_pack_handover.h"
#include "hdtex/hd_renderer_port.h"
#include "hdtex/hd_services.h"
#include "hdtex/hd_session.h"
#include "hdtex/hd_texture_use.h"

namespace {

// Must not exceed 64: yaml_answer keeps one bit per candidate in a u64.
constexpr std::size_t MAX_CANDIDATES = 64;

void release_holder(hd_lookup_holder* h) {
  if (h == nullptr) return;
  hd_decoded_view_release(&h->decoded);
  config_yaml_release_replacement(&h->yaml);
  delete h;
}

// A negative answer raises dump_failed, which both callers test before they come here, so one
// failure stops further notes while the flag is set.
void dump_note(texture_pack_session* s, const hd_draw_request& req, int semi) {
  char message[256] = {0};
  if (hd_dump_record_texture_use(s->yaml_pack, &req, semi != 0 ? 1 : 0, message, sizeof message) < 0) {
    s->dump_failed = 1;
    s->last_message = message;
  }
}

int hashes_ini_answer(texture_pack_session* s, const hd_draw_request& req, hd_lookup_holder* h,
                      hd_lookup_result* out) {
  hd_pack_match m;
  if (hashes_ini_pack_match(s->pack, &req, &m) != 1) return 0;
  ++s->counters.matched_draws;
  // Asked again on every matched draw with the answer ignored: an earlier request may have met a
  // full queue, and the fetch below tells whether pixels are there.
  hd_loader_request(s->pack, m.texture_crc, m.palette_crc);
  if (hd_loader_fetch(s->pack, m.texture_crc, m.palette_crc, &h->decoded) != 1) return 0;
  // Texels per VRAM pixel: 4, 2 or 1 for depth 0, 1 or 2. The match measures in VRAM pixels, so
  // widths and horizontal offsets are scaled by this and rows are not.
  const i32 mult = 4 >> req.depth;
  out->pixels = h->decoded.pixels;
  out->width = h->decoded.width;
  out->height = h->decoded.height;
  out->stride = h->decoded.stride;
  out->size_u = mult * m.upload_w;
  out->size_v = m.upload_h;
  // u_min is rounded down to the first texel of its VRAM pixel, because offset_x counts whole
  // pixels. At depth 1 with u_min 35 and offset_x 3 this is 34 - 6 = 28. The origin is negative
  // when the upload starts left of the page.
  out->origin_u = (req.u_min / mult) * mult - mult * m.offset_x;
  out->origin_v = req.v_min - m.offset_y;
  out->key = u64{m.texture_crc} << 32 | m.palette_crc;
  out->kind = HD_RESULT_HASHES_INI;
  return 1;
}

int yaml_answer(texture_pack_session* s, const hd_draw_request& req, int semi, bool cached,
                hd_lookup_holder* h, hd_lookup_result* out) {
  replacement_candidate cands[MAX_CANDIDATES];
  std::size_t n = 0;
  if (hd_page_candidates(s->yaml_pack, &req, semi != 0 ? 1 : 0, cands, MAX_CANDIDATES, &n) != 1 || n == 0)
    return 0;
  if (n > MAX_CANDIDATES) n = MAX_CANDIDATES;
  ++s->counters.matched_draws;
  const replacement_candidate& c0 = cands[0];
  // One candidate that holds the whole box is used directly, without composing. The box ends are
  // inclusive: a rectangle at 64 with width 32 takes u from 64 to 95.
  if (n == 1 && c0.rect_u <= req.u_min && c0.rect_v <= req.v_min &&
      req.u_max < c0.rect_u + c0.rect_w && req.v_max < c0.rect_v + c0.rect_h) {
    i32 w = 0, ht = 0;
    // On a hit the renderer already has this key for this generation, so only the size is needed,
    // pixels stay null and the holder stays empty.
    if (cached && hd_renderer_calls().cache_find(c0.key, hd_session_generation, &w, &ht) == 1) {
      out->width = w;
      out->height = ht;
      out->stride = w * 4;
      out->pixels = nullptr;
    } else {
      config_yaml_request_replacement(s->yaml_pack, c0.key);
      if (config_yaml_get_replacement(s->yaml_pack, c0.key, &h->yaml) != 1 || h->yaml.pixels == nullptr)
        return 0;
      out->pixels = h->yaml.pixels;
      out->width = static_cast<i32>(h->yaml.width);
      out->height = static_cast<i32>(h->yaml.height);
      out->stride = static_cast<i32>(h->yaml.stride);
    }
    out->origin_u = c0.origin_u;
    out->origin_v = c0.origin_v;
    out->size_u = c0.size_u;
    out->size_v = c0.size_v;
    out->key = c0.key;
    out->kind = c0.name.semi_transparent == 1 ? HD_RESULT_YAML_SEMI : HD_RESULT_YAML;
    return 1;
  }
  const bool linear = config_yaml_linear_filter(s->yaml_pack);
  u16 palette[256];
  std::vector<u64> key = hd_composition_key(req, cands, n, linear, palette);
  // One bit per candidate, so 3 candidates give binary 111. A full set of 64 is handled apart
  // because shifting a u64 by 64 is undefined.
  const u64 all = n >= 64 ? ~u64{0} : (u64{1} << n) - 1;
  std::shared_ptr<Composition> comp = hd_composition_find(&s->compositions, key, all);
  if (!comp) {
    std::vector<replacement_view> views(n);
    bool any = false;
    for (std::size_t j = 0; j < n; ++j) {
      config_yaml_request_replacement(s->yaml_pack, cands[j].key);
      if (config_yaml_get_replacement(s->yaml_pack, cands[j].key, &views[j]) == 1 && views[j].pixels != nullptr)
        any = true;
    }
    // One available image is enough to compose; with none the draw gets no answer and a later one
    // tries again.
    if (any)
      comp = hd_composition_build(&s->compositions, req, cands, views.data(), n, std::move(key),
                                  palette, linear);
    for (replacement_view& v : views) config_yaml_release_replacement(&v);
  }
  if (!comp) return 0;
  // The holder takes its own share, so the pixels outlive the composition's removal from the
  // session's list.
  h->composition = comp;
  out->pixels = comp->pixels.data();
  out->width = static_cast<i32>(comp->width);
  out->height = static_cast<i32>(comp->height);
  out->stride = out->width * 4;
  out->origin_u = req.u_min;
  out->origin_v = req.v_min;
  out->size_u = req.u_max - req.u_min + 1;
  out->size_v = req.v_max - req.v_min + 1;
  out->key = comp->id;
  out->kind = HD_RESULT_COMPOSITION;
  return 1;
}

int lookup(u32 texpage, u32 clut_x, u32 clut_y, const i32* box, u32 window, int semi,
           hd_lookup_result* out, bool cached) {
  if (out == nullptr) return 0;
  *out = hd_lookup_result{};
  texture_pack_session* s = hd_current_session;
  if (s == nullptr) return 0;
  ++s->counters.draw_queries;
  hd_draw_request req;
  if (!hd_draw_request_build(texpage, clut_x, clut_y, box, window, hd_vram, &req)) return 0;
  // Comes before the replacements test, so dumping works with replacements switched off.
  if (s->dumping == 1 && s->dump_failed == 0 && hd_dump_suspended == 0) dump_note(s, req, semi);
  if (s->replacements != 1) return 0;
  hd_lookup_holder* h = new (std::nothrow) hd_lookup_holder;
  if (h == nullptr) return 0;
  int ok = 0;
  try {
    ok = s->pack != nullptr ? hashes_ini_answer(s, req, h, out) : yaml_answer(s, req, semi, cached, h, out);
  } catch (const std::exception&) {
    ok = 0;
  }
  if (ok != 1) {
    // Also frees views that were taken before the path gave up or threw.
    release_holder(h);
    *out = hd_lookup_result{};
    return 0;
  }
  out->generation = hd_session_generation;
  out->holder = h;
  ++s->counters.ready_draws;
  return 1;
}

}  // namespace

int hd_lookup_replacement(u32 texpage, u32 clut_x, u32 clut_y, const i32* box, u32 window,
                          int semi, hd_lookup_result* out) {
  return lookup(texpage, clut_x, clut_y, box, window, semi, out, true);
}

void hd_lookup_result_release(hd_lookup_result* result) {
  if (result == nullptr) return;
  // The result is cleared afterwards, so a second release finds a null holder and does nothing.
  release_holder(result->holder);
  *result = hd_lookup_result{};
}

void hd_dump_note_texture_use(u16 texpage, u16 clut_x, u16 clut_y, const i32 box[4], i32 window,
                              i32 semi) {
  // Logged before the session is looked at, so the tap sees the draw even when there is no
  // session.
  if (box != nullptr) hd_tap_note(5, box[0], box[1], box[2], box[3], texpage, clut_x, clut_y, semi);
  texture_pack_session* s = hd_current_session;
  if (s == nullptr || s->dumping != 1 || s->dump_failed == 1) return;
  hd_draw_request req;
  if (!hd_draw_request_build(texpage, clut_x, clut_y, box, static_cast<u32>(window), hd_vram, &req)) return;
  ++s->counters.draw_queries;
  if (hd_dump_suspended == 0) dump_note(s, req, semi);
}
