// The replacement slot table: 65,536 numbered 16-bit images (texture banks)
// that the OpenGL renderer may draw from, a registration that copies the
// pixels, a lookup that may call a resolver to fill an empty slot, and the
// switch and test that decide whether a draw may use a slot.
//
// A slot id's low 16 bits index the table (index 0 is never used, so 0x10000
// is refused and 0x10001 names slot 1). Registered pixels total at most
// 256 MiB; a slot, once filled, is never freed or replaced. Start-up leaves
// the table disabled and no resolver installed.
#pragma once

#include <cstddef>

#include "core/types.h"

constexpr u32 HD_SLOT_COUNT = 0x10000;
constexpr i64 HD_SLOT_TOTAL_LIMIT = 0x10000000;  // 256 MiB

using hd_slot_resolver_fn = void (*)(u64 id, i32* width, i32* height);

// Enables or disables the table (release order).
void hd_slot_enable(int flag);
void hd_slot_set_resolver(hd_slot_resolver_fn resolver);
// 1 when the table is enabled, a bank is selected, mask checking is off and
// the blend mode is 0, 1 or 3 (an opaque draw passes all ones and never
// qualifies).
int hd_slot_lookup_enabled(int bank_selected, int mask_check, unsigned blend_mode);
// The slot's pixels with its size, or null (size 0) for an empty slot, an
// id whose low 16 bits are 0, or missing outputs. An empty slot asks the
// resolver once (never from inside the resolver) and is read again.
const u16* hd_slot_lookup(u64 id, i32* width, i32* height);
// Copies width x height pixels into the empty slot: 1 when stored, or when
// the slot already holds exactly these pixels at this size; 0 otherwise
// (bad size or id, no pixels, the 256 MiB total reached, no memory).
int hd_slot_register(u32 id, u32 width, u32 height, const u16* pixels);
// Bytes of all registered pixels.
i64 hd_slot_total_bytes();
