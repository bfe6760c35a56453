// The geometry port and its defaults: the widescreen engine's answers with a
// cull margin of 0 and the precision tracker's with nothing tracked.
#include "core/geometry_port.h"

namespace {

u32 no_site_list(u32) { return 0; }
int no_site(u32) { return 0; }
int no_word_site(u32, u32) { return 0; }
int off() { return 0; }
i32 zero() { return 0; }
i32 same_i32(i32 v) { return v; }
u32 same_u32(u32 v) { return v; }
// Keeps the bit pattern: -16 becomes 0xFFFFFFF0.
u32 imm_as_is(i32 imm) { return static_cast<u32>(imm); }
// Unlike same_i32 this keeps only the low 16 bits and extends their sign, so 0x0001FFFF gives -1.
i32 same_x16(i32 x) { return static_cast<i16>(x); }
i32 native_clip_edge_width() { return 320; }
i32 range_as_is(i32 value, i32) { return value; }
// Like the other site overrides here, it returns 0 and leaves the output unwritten, so a caller
// may read the output only after a result of 1.
int no_width_imm(u32, u32, u32*) { return 0; }
int no_compare(u32, u32, i32, i32, u32*) { return 0; }
int no_aspect_cone(cpu_state*, u32, u32, u32, u32*) { return 0; }
int no_override(u32, u32, u32, u32*) { return 0; }
// Bits above the low 16 are dropped and bit 15 is the sign: 0xFFF0 gives -16.
i32 s16(u32 imm) { return static_cast<i16>(imm & 0xFFFFu); }
int plain_slti(i32 rs, u32 imm) { return rs < s16(imm) ? 1 : 0; }
// As in the MIPS SLTIU instruction, the immediate is sign-extended first and then compared
// unsigned. An rs of -1 is therefore not below 320, while an immediate of 0xFFFF stands for
// 0xFFFFFFFF.
int plain_sltiu(i32 rs, u32 imm) { return static_cast<u32>(rs) < static_cast<u32>(s16(imm)) ? 1 : 0; }
int plain_vxrange(u32 rs, u32 imm) { return rs < static_cast<u32>(s16(imm)) ? 1 : 0; }
int plain_bltz(i32 x) { return x < 0 ? 1 : 0; }
int plain_bgez(i32 x) { return x >= 0 ? 1 : 0; }
// Hands back the branch decision the caller has already made, so the outcome is unchanged.
int branch_as_taken(u32, u32, i32, int taken) { return taken; }
i32 backdrop_as_is(i32 x, int, i32) { return x; }
void no_record(u32, i32, i32, i32, i32, i32, i32, u32, u32, u32) {}
int no_screen_wh(const u32*, int) { return 0; }
int no_signed_bound(const u32*, int, int) { return 0; }
void nothing_tracked(u32) {}

// Every member needs an entry, because calls go straight through the pointer and one left out
// would be null. Designated initialisers also have to follow the declaration order of the struct.
const core_geometry_port k_defaults = {
    .site_kind = no_site_list,
    .is_imm_push_site = no_word_site,
    .is_screen_w_imm = no_site,
    .screen_bound_detection_on = off,
    .cull_margin = zero,
    .bias_amount = zero,
    .push_imm_by_margin = imm_as_is,
    .scale_upper_imm = same_u32,
    .depth_site_scale = same_i32,
    .plane_nx_scale = same_i32,
    .xclip_disable = same_u32,
    .unsquash_x = same_x16,
    .widen_local_viewport_width = same_i32,
    .clip_edge_width = native_clip_edge_width,
    .range_widen = range_as_is,
    .width_imm_site = no_width_imm,
    .compare_site = no_compare,
    .aspect_cone_site = no_aspect_cone,
    .branch_override = no_override,
    .slti_compare = plain_slti,
    .slti_lower_compare = plain_slti,
    .signed_bound_compare = plain_sltiu,
    .vxrange_compare = plain_vxrange,
    .bltz_compare = plain_bltz,
    .bgez_keep = plain_bgez,
    .masked_reject_branch = branch_as_taken,
    .nclip_keep_branch = branch_as_taken,
    .backdrop_extension_on = off,
    .extend_backdrop_x = backdrop_as_is,
    .backdrop_ring_record = no_record,
    .code_compares_screen_wh = no_screen_wh,
    .code_is_signed_x_bound = no_signed_bound,
    .invalidate_word = nothing_tracked,
};

// Starts at the defaults, so core_geometry can be called before anything is installed.
const core_geometry_port* s_port = &k_defaults;

}  // namespace

// The engine installs the same table each time it raises a gate, so the
// pointer is written only when it changes.
void core_set_geometry_port(const core_geometry_port* port) {
  // Null is replaced only for the port as a whole; members of an installed port are taken as they
  // are, with no default filled in for a null one.
  const core_geometry_port* next = port != nullptr ? port : &k_defaults;
  if (s_port != next) s_port = next;
}

// The reference names the table installed at the time of the call; one kept across
// core_set_geometry_port still leads to the earlier table.
const core_geometry_port& core_geometry() { return *s_port; }
