// The plan's RAM patches: written once at the game's entry pc behind their
// expected-byte guards, and again after each save-state load.
#include <cstdio>
#include <map>

#include "core/bus.h"
#include "core/code_valid.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_entry_services.h"
#include "modrt/mod_patches.h"
#include "modrt/mod_registry_port.h"
#include "modrt/mod_runtime.h"

using namespace TarnwickV4;


static bool is_ram(const ModPlanWrite& w) { return w.target == MOD_TARGET_MAIN_EXE; }

// `position` is a RAM address when the entry step calls this and a disc byte offset when the disc
// guard check does. Setting plan_applied makes mod_ram_plan_at_entry return early, and
// disc_overlay_disabled does the same for patch_pass.
void mod_plan_reject(mod_runtime* rt, u64 position) {
  std::fprintf(stderr, "tarnwick: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
               rt->plan.fingerprint.c_str(), static_cast<u32>(position));
  rt->plan_rejected = 1;
  rt->plan_applied = 1;
  rt->disc->disc_overlay_disabled = 1;
  mod_runtime_sync_flags(rt);
}

void mod_patch_apply_ram(const ModPlanWrite& patch) {
  const u32 base = static_cast<u32>(patch.offset);
  if (patch.pieces.empty()) {
    for (std::size_t i = 0; i < patch.replacement.size(); ++i)
      bus_host_write8(base + static_cast<u32>(i), patch.replacement[i]);
    // The writes take the address as the plan gives it, while the dirty range takes it without the
    // segment bits: 0x80010000 is marked as 0x00010000.
    bus_mark_dirty(base & 0x1FFFFFFFu, static_cast<u32>(patch.replacement.size()));
    return;
  }
  for (const ModPlanPiece& piece : patch.pieces) {
    const u32 at = base + static_cast<u32>(piece.offset);
    for (std::size_t j = 0; j < piece.bytes.size(); ++j) bus_host_write8(at + static_cast<u32>(j), piece.bytes[j]);
    bus_mark_dirty(at & 0x1FFFFFFFu, static_cast<u32>(piece.bytes.size()));
  }
}

// Returns the number of RAM patches, not of bytes. Patches go in plan order, so a later one
// overwrites an earlier one where they overlap.
static u32 apply_all(const ModPlan& plan) {
  u32 written = 0;
  for (const ModPlanWrite& w : plan.writes) {
    if (!is_ram(w)) continue;
    mod_patch_apply_ram(w);
    ++written;
  }
  return written;
}

void mod_ram_plan_at_entry(u32 pc) {
  mod_runtime* rt = mod_runtime_get();
  // The entry pc may be reached through any segment, so the top three bits are dropped before
  // comparing; entry_pc has to be stored in that masked form. plan_applied limits the step to one
  // run per plan.
  if (rt->mods_started == 0 || rt->plan_applied != 0 || (pc & 0x1FFFFFFFu) != rt->entry_pc) return;
  const ModPlan& plan = rt->plan;
  if (rt->plan_rejected == 0) {
    // Every guard is read before apply_all writes anything, so a mismatch in the last patch still
    // leaves RAM untouched.
    for (const ModPlanWrite& w : plan.writes) {
      if (!is_ram(w)) continue;
      for (std::size_t i = 0; i < w.guard.size(); ++i) {
        const u32 at = static_cast<u32>(w.offset) + static_cast<u32>(i);
        if (bus_read8(at) != w.guard[i]) {
          mod_plan_reject(rt, at);
          return;
        }
      }
    }
  }
  rt->plan_applied = 1;
  mod_runtime_sync_flags(rt);
  if (plan.writes.empty() || rt->plan_rejected != 0) return;
  // Stays 0 for a plan with disc patches alone; mod_reapply_after_restore uses it to decide
  // whether the guards must be checked.
  if (apply_all(plan) != 0) rt->ram_written = 1;
  std::printf("tarnwick: applied mod plan %s\n", plan.fingerprint.c_str());
}

void mod_reapply_after_restore() {
  mod_runtime* rt = mod_runtime_get();
  if (!mod_runtime_mods_active() || rt->blocked != 0) return;
  const ModPlan& plan = rt->plan;
  // Once the patches have been written under this plan, they are written again without a check.
  // Otherwise the loaded state may come from a patched or an unpatched session, so both kinds of
  // byte must pass.
  if (rt->ram_written == 0) {
    // The bytes the plan writes, by address; a later patch wins.
    std::map<u32, u8> planned;
    for (const ModPlanWrite& w : plan.writes) {
      if (!is_ram(w)) continue;
      const u32 base = static_cast<u32>(w.offset);
      if (w.pieces.empty()) {
        for (std::size_t i = 0; i < w.replacement.size(); ++i) planned[base + static_cast<u32>(i)] = w.replacement[i];
      } else {
        for (const ModPlanPiece& p : w.pieces)
          for (std::size_t j = 0; j < p.bytes.size(); ++j)
            planned[base + static_cast<u32>(p.offset + j)] = p.bytes[j];
      }
    }
    for (const ModPlanWrite& w : plan.writes) {
      if (!is_ram(w)) continue;
      for (std::size_t i = 0; i < w.guard.size(); ++i) {
        const u32 at = static_cast<u32>(w.offset) + static_cast<u32>(i);
        const u8 now = bus_read8(at);
        if (now == w.guard[i]) continue;
        const auto it = planned.find(at);
        // With guard byte 0x10 and planned byte 0x20, a RAM byte of 0x10 or 0x20 passes and 0x30
        // ends the restore step before any write.
        if (it != planned.end() && it->second == now) continue;
        std::fprintf(stderr,
                     "tarnwick: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                     plan.fingerprint.c_str(), at);
        return;
      }
    }
  }
  const u32 written = apply_all(plan);
  if (written != 0) rt->ram_written = 1;
  rt->plan_applied = 1;
  mod_runtime_sync_flags(rt);
  const mod_registry_ops* reg = mod_registry();
  for (std::size_t i = 0; i < plan.plugins.size(); ++i) {
    // The owner is the plugin's index plus one, which keeps the first plugin distinct from the 0
    // set after each handler.
    rt->owner = static_cast<i32>(i + 1);
    if (reg->call_on_restore != nullptr) reg->call_on_restore(plan.plugins[i].id.c_str());
    rt->owner = 0;
  }
  if (written != 0) std::printf("tarnwick: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}
