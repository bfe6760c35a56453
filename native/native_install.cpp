/*
 * Fills one constant table of functions through which the core reaches the overlay runtime,
 * data-shard tracking and capture.
 */
#include "native/native_install.h"

#include "core/native_gates.h"
#include "native/datashard.h"
#include "native/overlay_capture.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_runtime.h"

namespace {

u32 guard_crc(u32 phys, u8* result) { return ovl_last_guard_crc(phys, result); }
// Drops the result of ovl_blacklist_self_mod, so the port entry returns nothing.
void blacklist(u32 address, u32 size) { (void)ovl_blacklist_self_mod(address, size); }

// The initialisers are positional, so their order must follow the field order of native_port.
const native_port k_port = {
    overlay_native_dispatch, overlay_try_native,  ovl_has_native_entry, ovl_fp_log_enabled,
    guard_crc,               ovl_shadow_abort_check, ovl_shadow_note_escape, ovl_shadow_abort,
    ovl_code_write_gen_bump, blacklist,           ovl_regions_invalidate_after_load,
    datashard_note_read,     datashard_note_write, datashard_poison_dma, datashard_poison_thread,
    ovl_capture_preserve_outgoing, overlay_capture_record,
};

}  // namespace

const native_port* native_core_port() { return &k_port; }
