// The widescreen cull-site hooks: list membership, the widened compares and
// values the interpreter substitutes at listed sites, the automatic
// screen-bound detection and the unsquash of backdrop x stores.
#include "widescreen/ws_sites.h"

#include <algorithm>
#include <cmath>

#include "core/geometry_port.h"  // the GEOM_SITE_* bits

// The configuration's record types first: the interpreter's hook names
// ws_compare_site and ws_aspect_cone_site hide the same-named records.
#include "widescreen/ws_config.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_local_viewport.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_suppress.h"
#include "widescreen/ws_tuning.h"

// Decides, for an instruction address, whether the interpreter should replace a compare, immediate
// or loaded value, so that the game's own screen-edge tests keep what the widened view reveals.
// The address is looked up in the configured lists, and the replacement is computed from
// ws_cull_margin at the time of the call. The helpers driven by that margin give the game's own
// result when it is 0, so listed sites may stay registered while widening is off. The live flag
// sums up the lists and must be refreshed after they change.
ws_angle_stats_record ws_angle_stats = {};

namespace {

// Binary search needs the list sorted ascending and its addresses already masked; an unsorted list
// would silently miss sites.
bool in_list(const std::vector<u32>& list, u32 pc) {
  return std::binary_search(list.begin(), list.end(), pc & k_ws_phys_mask);
}

// Sign-extends the low half, as MIPS does with these immediates: 0xFFFF becomes -1.
i32 s16(u32 v) { return static_cast<i16>(v & 0xFFFFu); }

// num / den rounded half away from zero (den > 0).
i64 div_round(i64 num, i64 den) { return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den); }

bool is_slti_or_sltiu(u32 w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }
// Compares the raw 16 bits without sign extension, so list entries must lie in 0 to 0xFFFF to
// match.
bool imm_in(const std::vector<u32>& list, u32 w) {
  return std::find(list.begin(), list.end(), w & 0xFFFFu) != list.end();
}
bool slti_against_width(u32 w) { return is_slti_or_sltiu(w) && imm_in(ws_config.screen_w_imms, w); }

}  // namespace

// Every list that should switch the site checks on has to be counted here. The two detection
// switches raise the flag by themselves, as they need no listed address.
void ws_sites_refresh_live() {
  const ws_config_record& c = ws_config;
  const bool lists = !c.bias_sites.empty() || !c.bias_lower_sites.empty() || !c.range_sites.empty() ||
                     !c.slti_sites.empty() || !c.slti_lower_sites.empty() || !c.negsub_sites.empty() ||
                     !c.vxrange_sites.empty() || !c.depth_sites.empty() || !c.plane_nx_sites.empty() ||
                     !c.xclip_load_sites.empty() || !c.bltz_sites.empty() || !c.bgez_sites.empty() ||
                     !c.branch_keep_sites.empty() || !c.clip_edge_x_load_sites.empty();
  const bool tables = !c.masked_reject_sites.empty() || !c.branch_override_sites.empty() ||
                      !c.compare_sites.empty() || !c.width_imm_sites.empty() || !c.aspect_cone_sites.empty() ||
                      !c.imm_push_sites.empty() || !c.unsquash_sites.empty() ||
                      ws_local_viewport.width_site_count > 0;
  ws_interp_sites_live = lists || tables || c.screen_x_detection || c.backdrop_detection ? 1 : 0;
}

// ---- membership ----

int ws_is_bias_site(u32 pc) { return in_list(ws_config.bias_sites, pc); }
int ws_is_bias_lower_site(u32 pc) { return in_list(ws_config.bias_lower_sites, pc); }
int ws_is_range_site(u32 pc) { return in_list(ws_config.range_sites, pc); }
int ws_is_slti_site(u32 pc) { return in_list(ws_config.slti_sites, pc); }
int ws_is_slti_lower_site(u32 pc) { return in_list(ws_config.slti_lower_sites, pc); }
int ws_is_negsub_site(u32 pc) { return in_list(ws_config.negsub_sites, pc); }
int ws_is_vxrange_site(u32 pc) { return in_list(ws_config.vxrange_sites, pc); }
int ws_is_depth_site(u32 pc) { return in_list(ws_config.depth_sites, pc); }
int ws_is_plane_nx_site(u32 pc) { return in_list(ws_config.plane_nx_sites, pc); }
int ws_is_xclip_load_site(u32 pc) { return in_list(ws_config.xclip_load_sites, pc); }
int ws_is_bltz_site(u32 pc) { return in_list(ws_config.bltz_sites, pc); }
int ws_is_bgez_site(u32 pc) { return in_list(ws_config.bgez_sites, pc); }
int ws_is_branch_keep_site(u32 pc) { return in_list(ws_config.branch_keep_sites, pc); }
int ws_is_clip_edge_x_load_site(u32 pc) { return in_list(ws_config.clip_edge_x_load_sites, pc); }

// Bits accumulate, since one address may stand in several lists. Sites matched by address and
// instruction word together, such as the compare or branch override ones, are not reported,
// because the word is not known here.
u32 ws_site_kind(u32 pc) {
  u32 kind = 0;
  if (ws_is_bias_site(pc)) kind |= GEOM_SITE_BIAS;
  if (ws_is_bias_lower_site(pc)) kind |= GEOM_SITE_BIAS_LOWER;
  if (ws_is_slti_site(pc)) kind |= GEOM_SITE_SLTI;
  if (ws_is_slti_lower_site(pc)) kind |= GEOM_SITE_SLTI_LOWER;
  if (ws_is_negsub_site(pc)) kind |= GEOM_SITE_NEGSUB;
  if (ws_is_vxrange_site(pc)) kind |= GEOM_SITE_VXRANGE;
  if (ws_is_depth_site(pc)) kind |= GEOM_SITE_DEPTH;
  if (ws_is_range_site(pc)) kind |= GEOM_SITE_RANGE;
  if (ws_is_plane_nx_site(pc)) kind |= GEOM_SITE_PLANE_NX;
  if (ws_is_xclip_load_site(pc)) kind |= GEOM_SITE_XCLIP_LOAD;
  if (ws_is_bltz_site(pc)) kind |= GEOM_SITE_BLTZ;
  if (ws_is_bgez_site(pc)) kind |= GEOM_SITE_BGEZ;
  if (ws_is_branch_keep_site(pc)) kind |= GEOM_SITE_BRANCH_KEEP;
  if (ws_is_clip_edge_x_load_site(pc)) kind |= GEOM_SITE_CLIP_EDGE_X_LOAD;
  if (ws_is_unsquash_site(pc)) kind |= GEOM_SITE_UNSQUASH;
  if (ws_is_local_viewport_width_site(pc)) kind |= GEOM_SITE_LOCAL_VIEWPORT_WIDTH;
  return kind;
}

// The instruction word must match as well, so the site stays quiet when other code has been loaded
// at the same address.
int ws_is_imm_push_site(u32 pc, u32 word) {
  const u32 a = pc & k_ws_phys_mask;
  for (const ws_site_word& s : ws_config.imm_push_sites)
    if (s.address == a && s.word == word) return 1;
  return 0;
}
// Searches linearly, so unlike the in_list lists this one need not be sorted.
int ws_is_unsquash_site(u32 pc) {
  const u32 a = pc & k_ws_phys_mask;
  return std::find(ws_config.unsquash_sites.begin(), ws_config.unsquash_sites.end(), a) !=
                 ws_config.unsquash_sites.end()
             ? 1
             : 0;
}
int ws_is_screen_w_imm(u32 imm) {
  return std::find(ws_config.screen_w_imms.begin(), ws_config.screen_w_imms.end(), imm) !=
                 ws_config.screen_w_imms.end()
             ? 1
             : 0;
}
int ws_screen_bound_detection_on() { return ws_config.screen_x_detection ? 1 : 0; }
i32 ws_clip_edge_width() { return ws_config.clip_edge_width; }

// ---- widened values ----

i32 ws_bias_amount() {
  const i32 m = ws_cull_margin();
  // The configured extra pixels are added only to a positive margin; otherwise they would shift
  // the compare with widening off.
  if (ws_activation_pending() || m <= 0) return 0;
  return m + static_cast<i32>(ws_config.bias_extra_pixels);
}

// Moves a bound away from zero: with margin 53, -160 becomes -213 and 160 becomes 213. Zero has no
// outward direction and stays.
u32 ws_push_imm_by_margin(i32 imm) {
  const i32 m = ws_cull_margin();
  if (imm < 0) return static_cast<u32>(imm - m);
  if (imm > 0) return static_cast<u32>(imm + m);
  return 0;
}

u32 ws_scale_upper_imm(u32 value) {
  const i32 m = ws_cull_margin();
  if (m <= 0) return value;
  const i64 v = static_cast<i32>(value);
  // Scales by the widened width over the normal one, in 64 bits. With margin 53, 0x00A00000 (160
  // in the upper half) times 426 / 320 gives 0x00D50000, which is 213.
  return static_cast<u32>(static_cast<i64>(2 * m + k_ws_screen_width) * v / k_ws_screen_width);
}

// The margin only switches this on; the factor comes from the aspect. At 16:9 it is 48 / 36, so
// 300 becomes 400.
i32 ws_depth_site_scale(i32 value) {
  i32 num, den;
  ws_aspect(&num, &den);
  if (ws_cull_margin() <= 0 || den <= 0) return value;
  return static_cast<i32>(div_round(static_cast<i64>(value) * 3 * num, 4 * static_cast<i64>(den)));
}

// Shrinks the x part of a side plane's normal, which opens the plane outward: at 16:9 by 36 / 48,
// so 4096 becomes 3072. An active local viewport uses its own ratio instead, for example 160 /
// 426.
i32 ws_plane_nx_scale(i32 value) {
  if (ws_cull_margin() <= 0) return value;
  i64 mul, div;
  i32 half = 0, present = 0;
  if (ws_local_viewport_query(nullptr, &half, &present, nullptr)) {
    mul = half;
    div = present;
  } else {
    i32 num, den;
    ws_aspect(&num, &den);
    mul = 4 * static_cast<i64>(den);
    div = 3 * static_cast<i64>(num);
  }
  if (div <= 0) return value;
  return static_cast<i32>(div_round(static_cast<i64>(value) * mul, div));
}

// The largest signed value, so a signed test for lying beyond the loaded limit can no longer
// succeed.
u32 ws_xclip_disable(u32 value) { return ws_cull_margin() > 0 ? 0x7FFFFFFFu : value; }

// Only the two exact edges move: with width 320 and margin 53, 0 becomes -53 and 320 becomes 373.
// Other values at the site are not screen edges and pass through.
i32 ws_range_widen(i32 value, i32 width) {
  const i32 m = ws_cull_margin();
  if (m <= 0) return value;
  if (value == 0) return -m;
  if (value == width) return width + m;
  return value;
}

i32 ws_widen_screen_extent(i32 v, i32 extent) {
  const i32 m = ws_cull_margin();
  if (extent <= 0 || m <= 0) return v;
  // The extent grows by one margin, not two as in ws_scale_upper_imm: with extent 160 and margin
  // 53, 160 becomes 213. The product is 64-bit and the result is clamped, so a large coordinate
  // cannot wrap to the other side.
  const i64 r = static_cast<i64>(v) * (static_cast<i64>(extent) + m) / extent;
  if (r > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (r < -0x7FFFFFFFLL) return static_cast<i32>(0x80000000u);
  return static_cast<i32>(r);
}

i32 ws_widen_angle(i32 a, i32 w) {
  if (w <= 0) return a;
  if (a == 0) return 0;
  // The unsigned compare also catches negative angles, which become the maximum too.
  if (static_cast<u32>(a) > static_cast<u32>(k_ws_angle_max)) return k_ws_angle_max;
  const double turn = 2.0 * M_PI;
  // Angles count 4096 to a turn. The widening applies to the tangent, as screen offset grows with
  // it and not with the angle. With w equal to the base half width the tangent doubles: 512 (45
  // degrees) becomes about 722 before the clamp.
  const double t = std::tan(a * turn / 4096.0) * (w + k_ws_half_width_base) / k_ws_half_width_base;
  const long r = std::lround(std::atan(t) * 4096.0 / turn);
  // The lower limit of 1 keeps a nonzero angle from rounding to 0.
  return static_cast<i32>(std::clamp<long>(r, 1, k_ws_angle_max));
}

// Every call counts as a use and those without a margin also as skipped; the maxima cover widened
// calls only.
i32 ws_widen_width_imm(i32 imm) {
  ws_angle_stats_record& st = ws_angle_stats;
  ++st.uses;
  const i32 m = ws_cull_margin();
  if (m <= 0) {
    ++st.skipped;
    return imm;
  }
  const i32 out = ws_widen_angle(imm, m);
  st.max_in = std::max(st.max_in, imm);
  st.max_out = std::max(st.max_out, out);
  return out;
}

i32 ws_unsquash_x(i32 x) {
  // Only the low 16 bits are the coordinate; the upper half of the register is dropped.
  x = static_cast<i16>(x);
  i32 n, d;
  ws_squash_ratio(&n, &d);
  const bool nw = ws_native_wide_in_effect() != 0;
  // The two corrections exclude each other, and native-wide wins.
  const bool squash = !nw && n != d && ws_suppressed() == 0;
  if (!squash && !nw) return x;
  const i32 width = ws_display_width();
  const i32 c = ws_local_viewport_x() + width / 2;
  const i64 r = x - c;
  // Scales the distance from the view's centre by d / n. The rounding term takes the sign of r
  // because division truncates toward zero. With 4 : 3 and centre 160, x = 40 gives (-360 - 2) / 4
  // = -90, so 70.
  if (squash) return c + static_cast<i32>((r * d + (r < 0 ? -(n / 2) : n / 2)) / n);
  const i64 w = 2 * static_cast<i64>(ws_native_wide_margin());
  // Spreads the distance over the widened width: at width 320 and margin 53, x = 40 gives (426 *
  // -120 - 160) / 320 = -160, so 0.
  return c + static_cast<i32>(((width + w) * r + (r < 0 ? -(width / 2) : width / 2)) / width);
}


// ---- site overrides ----

int ws_width_imm_site(u32 pc, u32 word, u32* value) {
  const u32 a = pc & k_ws_phys_mask;
  // On no match *value is left untouched and the caller must use the instruction's own immediate.
  for (const ws_site_word& s : ws_config.width_imm_sites) {
    if (s.address == a && s.word == word) {
      *value = static_cast<u32>(ws_widen_width_imm(s16(word)));
      return 1;
    }
  }
  return 0;
}

int ws_compare_site(u32 pc, u32 word, i32 rs, i32 rt, u32* result) {
  const u32 a = pc & k_ws_phys_mask;
  for (const struct ws_compare_site& s : ws_config.compare_sites) {
    if (s.address != a || s.word != word) continue;
    // The entry says which register holds the screen bound; only that side is widened. Function
    // code 0x2A (slt) then compares signed, anything else unsigned like sltu.
    if (s.operand != 0)
      rt = ws_widen_screen_extent(rt, s.extent);
    else
      rs = ws_widen_screen_extent(rs, s.extent);
    *result = (word & 0x3Fu) == 0x2A ? (rs < rt ? 1u : 0u) : (static_cast<u32>(rs) < static_cast<u32>(rt) ? 1u : 0u);
    return 1;
  }
  return 0;
}

int ws_keep_flag_select(int vanilla, int keep) { return ws_cull_margin() > 0 ? (keep != 0 ? 1 : 0) : vanilla; }

// A listed site returns 1 even without a margin; *out then carries the game's own result.
int ws_branch_override(u32 pc, u32 word, u32 result, u32* out) {
  const u32 a = pc & k_ws_phys_mask;
  for (const ws_branch_override_site& s : ws_config.branch_override_sites) {
    if (s.address == a && s.word == word) {
      *out = ws_cull_margin() > 0 ? s.keep : result;
      return 1;
    }
  }
  return 0;
}

// ---- widened compares ----

int ws_slti_compare(i32 rs, u32 imm) {
  const i32 m = ws_cull_margin();
  // With margin 53, a bound of 320 accepts rs up to 372.
  return rs < s16(imm) + (m > 0 ? m : 0) ? 1 : 0;
}
int ws_slti_lower_compare(i32 rs, u32 imm) {
  const i32 m = ws_cull_margin();
  // A lower bound moves the other way: -16 becomes -69 with margin 53.
  return rs < s16(imm) - (m > 0 ? m : 0) ? 1 : 0;
}
int ws_signed_bound_compare(i32 rs, u32 imm) {
  const i32 m = ws_cull_margin();
  if (m <= 0) return static_cast<u32>(rs) < static_cast<u32>(s16(imm)) ? 1 : 0;
  // One unsigned compare tests both edges, since a negative value wraps to a huge one. Adding m
  // first and 2 * m to the bound lets -53 to 372 pass for width 320 and margin 53: -53 gives 0,
  // 372 gives 425 < 426, and -54 wraps and fails.
  return static_cast<u32>(static_cast<i16>(rs) + m) < static_cast<u32>(s16(imm) + 2 * m) ? 1 : 0;
}
int ws_vxrange_compare(u32 rs, u32 imm) {
  const i32 m = ws_cull_margin();
  if (m <= 0) return rs < static_cast<u32>(s16(imm)) ? 1 : 0;
  // The same two-sided test in 16-bit arithmetic: 0xFFCB (-53) plus 53 is masked to 0 and passes.
  return ((rs + static_cast<u32>(m)) & 0xFFFFu) < static_cast<u32>(s16(imm) + 2 * m) ? 1 : 0;
}
// With margin 53, -53 no longer counts as negative but -54 does. ws_bgez_keep is the exact
// complement and must change with it.
int ws_bltz_compare(i32 x) {
  const i32 m = ws_cull_margin();
  return x < -(m > 0 ? m : 0) ? 1 : 0;
}
int ws_bgez_keep(i32 x) {
  const i32 m = ws_cull_margin();
  return x >= -(m > 0 ? m : 0) ? 1 : 0;
}

// With a margin, only the reject bits in the mask still count: flags 5 with mask 4 reject, with
// mask 2 they do not. Without one, any set bit rejects.
int ws_masked_reject_keep(u32 vanilla, u32 mask) {
  return ws_cull_margin() > 0 ? ((vanilla & mask) != 0 ? 1 : 0) : (vanilla != 0 ? 1 : 0);
}
int ws_masked_reject_branch(u32 pc, u32 word, i32 rs, int taken) {
  const u32 a = pc & k_ws_phys_mask;
  // A match ignores `taken` and decides from rs alone, so a listed site has to be a branch taken
  // on nonzero.
  for (const ws_masked_reject_site& s : ws_config.masked_reject_sites)
    if (s.address == a && s.word == word) return ws_masked_reject_keep(static_cast<u32>(rs), s.reject_mask);
  return taken;
}
// No NCLIP branch site is ever registered, so the exact
// NCLIP sign never overrides a branch: the game's decision stands.
int ws_nclip_keep_branch(u32, u32, i32, int taken) { return taken; }

// ---- automatic screen-bound detection ----

int ws_code_compares_screen_wh(const u32* words, int count) {
  bool w = false, h = false;
  // Width and height compares may come in any order and at any distance; the scan stops once both
  // are seen.
  for (int i = 0; i < count && !(w && h); ++i) {
    if (!is_slti_or_sltiu(words[i])) continue;
    w = w || imm_in(ws_config.screen_w_imms, words[i]);
    h = h || imm_in(ws_config.screen_h_imms, words[i]);
  }
  return w && h ? 1 : 0;
}

int ws_code_is_signed_x_bound(const u32* words, int count, int index) {
  if (index < 0 || index >= count) return 0;
  const u32 bltz = words[index];
  // Matches bltz with any source register: opcode 1 with a zero rt field.
  if ((bltz & 0xFC1F0000u) != 0x04000000u) return 0;
  // The short form: the word right after the branch, its delay slot, already compares against the
  // screen width.
  if (index + 1 < count && slti_against_width(words[index + 1])) return 1;
  if (index < 1) return 0;
  const u32 addu = words[index - 1];
  // The long form needs the word before the branch to be an addu whose destination is the register
  // bltz tests, that is, a right edge formed as x plus half width.
  if ((addu & 0xFC00003Fu) != 0x21u || ((addu >> 11) & 31) != ((bltz >> 21) & 31)) return 0;
  const u32 operands = addu & 0x03FF0000u;  // rs and rt
  // Then a subu of the same two registers, in the same order, must follow within four words, and a
  // width compare within two words of it. Together they form the pair x + w < 0 and x - w < width.
  for (int j = index + 1; j <= index + 4 && j < count; ++j) {
    const u32 w = words[j];
    if ((w & 0xFC00003Fu) != 0x23u || (w & 0x03FF0000u) != operands) continue;
    for (int k = j + 1; k <= j + 2 && k < count; ++k)
      if (slti_against_width(words[k])) return 1;
  }
  return 0;
}
