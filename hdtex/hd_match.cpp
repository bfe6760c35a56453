/*
 * Decides which tracked upload a draw samples, by geometry first and checksum second. The draw's
 * texel box is turned into VRAM rectangles, the store lists the uploads touching them, and each
 * upload's checksum joined with the draw's palette checksum is looked up in the pack's entries. An
 * upload counts only if its remaining fragments cover all the rectangles. The search goes on after
 * the first hit, since a second one makes the answer ambiguous.
 */
#include "hdtex/hd_match.h"

#include <vector>

#include "hdtex/hd_hash.h"
#include "hdtex/hd_pack.h"
#include "hdtex/hd_store.h"

namespace {

// 1 when the record's fragments cover the whole rectangle.
bool covers(const hd_upload_record& rec, const hd_rect& r) {
  // Starts with the whole rectangle and cuts each fragment out of what is left; the record covers
  // it once nothing remains. For columns 0..7, a fragment over 0..3 leaves 4..7, and one over 4..7
  // then empties the list. A record without fragments covers nothing.
  std::vector<hd_upload_fragment> left{{r.x, r.y, r.w, r.h, 0, 0}};
  for (const hd_upload_fragment& f : rec.fragments) {
    std::vector<hd_upload_fragment> next;
    const hd_rect cut{f.x, f.y, f.w, f.h};
    for (const hd_upload_fragment& piece : left)
      for (const hd_upload_fragment& rest : hd_fragment_subtract(piece, cut)) next.push_back(rest);
    left.swap(next);
    if (left.empty()) return true;
  }
  return left.empty();
}

}  // namespace

int hashes_ini_pack_match(const hashes_ini_pack* pack, const hd_draw_request* req,
                          hd_pack_match* out) {
  if (out != nullptr) *out = hd_pack_match{};
  if (pack == nullptr || req == nullptr || req->depth > 2 || req->vram == nullptr ||
      req->vram_words < HD_VRAM_WORDS)
    return -1;
  const u32 shift = 2u - req->depth;
  // A wrapped axis yields two ranges, so a box becomes at most four rectangles. For u_min 240 and
  // u_max 15 the ranges are 240..255 and 0..15.
  u32 ucols[2][2], vrows[2][2];
  int nu = 0, nv = 0;
  if (req->u_max < req->u_min) {
    ucols[nu][0] = req->u_min, ucols[nu++][1] = 255;
    ucols[nu][0] = 0, ucols[nu++][1] = req->u_max;
  } else {
    ucols[nu][0] = req->u_min, ucols[nu++][1] = req->u_max;
  }
  if (req->v_max < req->v_min) {
    vrows[nv][0] = req->v_min, vrows[nv++][1] = 255;
    vrows[nv][0] = 0, vrows[nv++][1] = req->v_max;
  } else {
    vrows[nv][0] = req->v_min, vrows[nv++][1] = req->v_max;
  }
  std::vector<hd_rect> query;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const u32 x = (ucols[i][0] >> shift) + req->page_x;
      // Both ends are shifted before subtracting. At depth 0, texels 3..4 touch pixels 0 and 1, so
      // w is 2, which shifting the texel count would miss.
      const u32 w = (ucols[i][1] >> shift) - (ucols[i][0] >> shift) + 1;
      for (const hd_upload_fragment& p :
           hd_vram_rect_split(x, vrows[j][0] + req->page_y, w, vrows[j][1] - vrows[j][0] + 1))
        query.push_back({p.x, p.y, p.w, p.h});
    }
  if (query.empty()) return -1;
  // Depth 2 has no palette, so its entries are found with a zero low half of the key.
  const u32 palette_crc =
      req->depth == 2 ? 0 : hd_clut_crc32(req->vram, req->vram_words, req->clut_x, req->clut_y, req->depth);

  const hd_upload_record* found = nullptr;
  const hashes_ini_entry* found_entry = nullptr;
  for (u64 id : hd_store_ids_in_rects(&pack->store, query)) {
    const hd_upload_record* rec = hd_store_find(&pack->store, id);
    if (rec == nullptr) continue;
    auto it = pack->entries.find(u64{rec->crc} << 32 | palette_crc);
    if (it == pack->entries.end()) continue;
    bool all = true;
    for (const hd_rect& q : query)
      if (!covers(*rec, q)) {
        all = false;
        break;
      }
    if (!all) continue;
    // Tested only after coverage, so an upload that is partly overwritten cannot make a draw
    // ambiguous. Two covering uploads with the same checksum do count as two. The output is still
    // in its cleared state here.
    if (it->second.ambiguous != 0 || found != nullptr) return 2;
    found = rec;
    found_entry = &it->second;
  }
  if (found == nullptr) return 0;
  if (out != nullptr) {
    out->texture_crc = found_entry->texture_crc;
    out->palette_crc = found_entry->palette_crc;
    out->image_path = found_entry->image_path.c_str();
    out->ini_value = found_entry->ini_value.c_str();
    out->upload_id = found->id;
    out->upload_w = found->width;
    out->upload_h = found->height;
    // The VRAM pixel that holds texel (u_min, v_min), wrapped at 1024 columns and 512 rows.
    const u32 p = ((u32{req->u_min} >> shift) + req->page_x) & 0x3FF;
    const u32 q = (u32{req->v_min} + req->page_y) & 0x1FF;
    for (const hd_upload_fragment& f : found->fragments)
      if (p >= f.x && p < f.x + f.w && q >= f.y && q < f.y + f.h) {
        // sx and sy are the fragment's place inside the upload. With f.x 320, f.sx 16 and p 323
        // the offset is 19.
        out->offset_x = static_cast<u16>(p + f.sx - f.x);
        out->offset_y = static_cast<u16>(q + f.sy - f.y);
        break;
      }
  }
  return 1;
}

int hashes_ini_pack_match_args(const hashes_ini_pack* pack, u32 texpage, u32 clut_x, u32 clut_y,
                               u32 u_min, u32 u_max, u32 v_min, u32 v_max, const u16* vram,
                               u64 vram_words, hd_pack_match* out) {
  // For texpage 0x95 the depth is 1, page_x is 5 * 64 = 320 and page_y is 256.
  const u32 depth = (texpage >> 7) & 3;
  if (depth == 3) {
    if (out != nullptr) *out = hd_pack_match{};
    return -1;
  }
  hd_draw_request r;
  r.page_x = static_cast<u16>((texpage & 0xF) * 64);
  r.page_y = static_cast<u16>((texpage & 0x10) != 0 ? 256 : 0);
  r.depth = static_cast<u8>(depth);
  r.u_min = static_cast<u8>(u_min), r.u_max = static_cast<u8>(u_max);
  r.v_min = static_cast<u8>(v_min), r.v_max = static_cast<u8>(v_max);
  r.clut_x = static_cast<u16>(clut_x), r.clut_y = static_cast<u16>(clut_y);
  r.vram = vram;
  r.vram_words = vram_words;
  return hashes_ini_pack_match(pack, &r, out);
}
