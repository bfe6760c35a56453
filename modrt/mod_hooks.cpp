// The live hook tables and their dispatch: function entry, sprite tag,
// instruction site, game filters, the sandbox of own-view hooks and the
// current-hook context.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/net_session.h"
#include "diag/diag.h"
#include "modrt/mod_entry_hooks.h"
#include "modrt/mod_hooks.h"
#include "modrt/mod_host_port.h"
#include "modrt/mod_live_hooks.h"
#include "modrt/mod_runtime.h"
#include "platform/env_switches.h"

// Raised only around entry hooks run by mod_function_entry_hook; sandboxed callbacks count in
// mod_sandbox_depth, while game filters, sprite-tag and site hooks change neither.
i32 mod_hook_depth = 0;
i32 mod_sandbox_depth = 0;

namespace {

struct live_hook {
  u32 address;                  // masked with 0x1FFFFFFF
  mod_hook_before_fn before;    // before callback, or the sprite-tag callback
  mod_hook_replace_fn replace;  // null for sprite tags
  i32 owner;                    // 1 + plan package index; 0 for game filters
};

struct site_hook {
  u32 address;
  u32 word;
  mod_hook_site_fn callback;
  i32 owner;
};

std::vector<live_hook>& entry_table() {
  static std::vector<live_hook> t;
  return t;
}
std::vector<live_hook>& sprite_table() {
  static std::vector<live_hook> t;
  return t;
}
std::vector<site_hook>& site_table() {
  static std::vector<site_hook> t;
  return t;
}
std::vector<live_hook>& filter_table() {
  static std::vector<live_hook> t;
  return t;
}

// Filters share this count with the entry hooks because mod_function_entry_hook returns at once on
// 0, and it is what runs the filters.
void entry_count_update() {
  mod_function_entry_hook_count = static_cast<u32>(entry_table().size() + filter_table().size());
}

// Hooks run normally unless mods are blocked outside a render pass.
bool blocked_now(const mod_runtime* rt) {
  if (rt->blocked == 0) return false;
  const auto in_pass = mod_host()->render_pass_in_progress;
  // With no host entry there is no render pass, so blocked mods stay blocked.
  return in_pass == nullptr || in_pass() == 0;
}

// Needs a table sorted by address. The result is the first entry not below the address, possibly
// the table's end, so callers must test both the index and the address. For 0x200 in {0x100,
// 0x200, 0x200, 0x300} it is 1, and the caller walks on through 2.
template <class T>
std::size_t first_at(const std::vector<T>& table, u32 masked) {
  auto it = std::lower_bound(table.begin(), table.end(), masked,
                             [](const T& e, u32 a) { return e.address < a; });
  return static_cast<std::size_t>(it - table.begin());
}

// The owner, CPU and skip of a running callback, saved around it.
struct saved_owner {
  i32 owner;
  cpu_state* cpu;
  u8 skip;
};
// Clears skip so that a callback starts without a request left by an outer one; the outer value
// returns through leave.
saved_owner enter(mod_runtime* rt, i32 owner, cpu_state* cpu) {
  saved_owner s{rt->owner, rt->current_cpu, rt->skip};
  rt->owner = owner;
  rt->current_cpu = cpu;
  rt->skip = 0;
  return s;
}
void leave(mod_runtime* rt, const saved_owner& s) {
  rt->owner = s.owner;
  rt->current_cpu = s.cpu;
  rt->skip = s.skip;
}

// Restores the saved context however the callback is left.
struct owner_guard {
  mod_runtime* rt;
  saved_owner saved;
  ~owner_guard() { leave(rt, saved); }
};

// Sandboxed callbacks get these as their bus writes, so what they store through the CPU record is
// dropped.
void sandbox_write32(u32, u32) {}
void sandbox_write16(u32, u32) {}
void sandbox_write8(u32, u32) {}

bool offline_probe_on() {
  // The switch is read once, at the first call; changing it later has no effect.
  static const int on = [] {
    const char* v = env_switch_value("PSX_GAME_FILTER_OFFLINE_PROBE");
    return v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
  }();
  return on != 0;
}

// Taken while mods are blocked. Only before callbacks of plugins marked local_view run, each on a
// fresh copy of the CPU, so register changes are lost and one callback can't see another's.
// Replace callbacks are not run, so only a game filter, which gets the real CPU, can take the call
// here.
int sandbox_path(mod_runtime* rt, cpu_state* ctx, u32 pc) {
  const std::vector<live_hook>& t = entry_table();
  const u32 masked = pc & 0x1FFFFFFFu;
  for (std::size_t i = first_at(t, masked); i < t.size() && t[i].address == masked; ++i) {
    const live_hook h = t[i];
    if (h.owner <= 0 || h.before == nullptr) continue;
    if (static_cast<std::size_t>(h.owner) > rt->plan.plugins.size()) continue;
    if (!rt->plan.plugins[h.owner - 1].local_view) continue;
    cpu_state copy = *ctx;
    copy.read32 = mod_sandbox_read32;
    copy.read16 = mod_sandbox_read16;
    copy.read8 = mod_sandbox_read8;
    copy.write32 = sandbox_write32;
    copy.write16 = sandbox_write16;
    copy.write8 = sandbox_write8;
    owner_guard g{rt, enter(rt, h.owner, &copy)};
    ++mod_sandbox_depth;
    struct depth_guard {
      ~depth_guard() { --mod_sandbox_depth; }
    } d;
    h.before(&copy, pc);
  }
  return mod_game_filter_probe(ctx, pc);
}

}  // namespace

// Peeks the aligned word and yields 0 when the peek fails. The narrower reads shift their part out
// of this word in little-endian order: a halfword at an address ending in 2 is shifted by 16, a
// byte at one ending in 3 by 24.
u32 mod_sandbox_read32(u32 address) {
  u32 w = 0;
  return bus_peek32(address & ~3u, &w) != 0 ? w : 0;
}
u16 mod_sandbox_read16(u32 address) {
  return static_cast<u16>(mod_sandbox_read32(address) >> ((address & 2u) * 8));
}
u8 mod_sandbox_read8(u32 address) { return static_cast<u8>(mod_sandbox_read32(address) >> ((address & 3u) * 8)); }

// Walks the hooks at this address until one takes the call, either by a skip request from its
// before callback or by a nonzero replace result. Later hooks and the game filters then don't run.
// If none takes it, the filters decide.
int mod_function_entry_hook(cpu_state* ctx, u32 pc) {
  if (ctx == nullptr || mod_function_entry_hook_count == 0) return 0;
  mod_runtime* rt = mod_runtime_get();
  if (blocked_now(rt)) return sandbox_path(rt, ctx, pc);
  const u32 masked = pc & 0x1FFFFFFFu;
  // The table is only changed at activation, never by a callback, but its
  // end is read afresh after each one all the same.
  for (std::size_t i = first_at(entry_table(), masked);
       i < entry_table().size() && entry_table()[i].address == masked; ++i) {
    const live_hook h = entry_table()[i];
    owner_guard g{rt, enter(rt, h.owner, ctx)};
    ++mod_hook_depth;
    struct depth_guard {
      bool live = true;
      void drop() {
        if (live) --mod_hook_depth;
        live = false;
      }
      ~depth_guard() { drop(); }
    } d;
    bool taken = false;
    if (h.before != nullptr) {
      h.before(ctx, pc);
      // Must be read while the owner guard is alive, since leaving restores the outer skip value.
      // A skip also keeps this hook's own replace from running.
      if (rt->skip != 0) taken = true;
    }
    if (!taken && h.replace != nullptr) taken = h.replace(ctx, pc) != 0;
    // Lowers the depth before the result is acted on; the guard's destructor then does nothing,
    // and still covers a callback left by an exception.
    d.drop();
    if (taken) {
      // r31 holds the return address, so the guest carries on as if the function had returned.
      ctx->pc = ctx->gpr[31];
      return 1;
    }
  }
  return mod_game_filter_probe(ctx, pc);
}

// Filters act only in a net session or with the offline probe switched on. They run without an
// owner being entered, and a before callback does not keep the replace callback from running.
int mod_game_filter_probe(cpu_state* ctx, u32 pc) {
  const std::vector<live_hook>& t = filter_table();
  if (t.empty() || ctx == nullptr) return 0;
  if (net_session_active() == 0 && !offline_probe_on()) return 0;
  const u32 masked = pc & 0x1FFFFFFFu;
  for (std::size_t i = first_at(t, masked); i < t.size() && t[i].address == masked; ++i) {
    const live_hook h = t[i];
    if (h.before != nullptr) h.before(ctx, pc);
    if (h.replace != nullptr && h.replace(ctx, pc) != 0) {
      ctx->pc = ctx->gpr[31];
      return 1;
    }
  }
  return 0;
}

int mod_sprite_tag_hook(cpu_state* ctx, u32 pc) {
  // The mask drops the top three bits, so 0x80010000 and 0xA0010000 both find 0x00010000. Without
  // this limit 0xC0010000 would find it too.
  if (pc > 0xBFFFFFFFu || ctx == nullptr || mod_sprite_tag_hook_count == 0) return 0;
  mod_runtime* rt = mod_runtime_get();
  if (blocked_now(rt)) return 0;
  const std::vector<live_hook>& t = sprite_table();
  const u32 masked = pc & 0x1FFFFFFFu;
  const std::size_t i = first_at(t, masked);
  if (i >= t.size() || t[i].address != masked) return 0;
  const live_hook h = t[i];
  {
    owner_guard g{rt, enter(rt, h.owner, ctx)};
    // Needs no null test: mod_hook_tables_build leaves out sprite-tag entries without a callback.
    h.before(ctx, pc);
  }
  // The function is replaced whatever the callback did, and a pc it set is overwritten.
  ctx->pc = ctx->gpr[31];
  return 1;
}

void mod_instruction_site_hook(cpu_state* ctx, u32 pc, u32 word) {
  if (pc > 0xBFFFFFFFu || ctx == nullptr || mod_instruction_site_hook_count == 0) return;
  mod_runtime* rt = mod_runtime_get();
  if (blocked_now(rt)) return;
  const u32 masked = pc & 0x1FFFFFFFu;
  for (std::size_t i = first_at(site_table(), masked);
       i < site_table().size() && site_table()[i].address == masked; ++i) {
    const site_hook h = site_table()[i];
    if (h.word != word) continue;
    u32 now = 0;
    if (bus_peek32(pc & ~3u, &now) == 0 || now != word) continue;  // code replaced: the hook is stale
    // The current CPU is null here, so mod_hook_skip_function refuses a call made with the live
    // CPU: a site hook has no function to skip.
    owner_guard g{rt, enter(rt, h.owner, nullptr)};
    const u32 before = ctx->pc;
    h.callback(ctx, pc);
    if (ctx->pc != before) {
      const mod_runtime* r = rt;
      const char* owner = h.owner > 0 && static_cast<std::size_t>(h.owner) <= r->plan.plugins.size()
                              ? r->plan.plugins[h.owner - 1].package.c_str()
                              : "?";
      // Static, so the text outlives this frame when it is passed to fatal_halt.
      static char reason[256];
      std::snprintf(reason, sizeof reason,
                    "mod instruction-site hook of %s at 0x%08X moved pc from 0x%08X to 0x%08X", owner, pc,
                    before, ctx->pc);
      std::fprintf(stderr, "tarnwick: %s\n", reason);
      fatal_halt(reason);
    }
    // Register 0 always reads as zero on this CPU, so a value the callback left there is wiped.
    ctx->gpr[0] = 0;
  }
}

// Game filters survive this, which is why the entry count is worked out again and not set to 0.
void mod_hook_tables_clear() {
  entry_table().clear();
  sprite_table().clear();
  site_table().clear();
  entry_count_update();
  mod_sprite_tag_hook_count = 0;
  mod_instruction_site_hook_count = 0;
}

// Copies the registry's hooks for each plugin of the plan into the live tables. It appends, so
// call mod_hook_tables_clear before a rebuild or every hook is there twice.
void mod_hook_tables_build() {
  const mod_runtime* rt = mod_runtime_get();
  const mod_registry_ops* reg = mod_registry();
  const auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
  for (std::size_t p = 0; p < rt->plan.plugins.size(); ++p) {
    const char* id = rt->plan.plugins[p].id.c_str();
    // Owners start at 1 because 0 means no owner; users of the number subtract 1 to index the
    // plugins.
    const i32 owner = static_cast<i32>(p + 1);
    if (reg->entry_hooks != nullptr) {
      const mod_registry_entry_hook* e = nullptr;
      const u32 n = reg->entry_hooks(id, &e);
      for (u32 k = 0; k < n; ++k) entry_table().push_back({e[k].address & 0x1FFFFFFFu, e[k].before, e[k].replace, owner});
    }
    if (reg->sprite_tag_hooks != nullptr) {
      const mod_registry_sprite_tag_hook* e = nullptr;
      const u32 n = reg->sprite_tag_hooks(id, &e);
      for (u32 k = 0; k < n; ++k)
        if (e[k].callback != nullptr) sprite_table().push_back({e[k].address & 0x1FFFFFFFu, e[k].callback, nullptr, owner});
    }
    if (reg->site_hooks != nullptr) {
      const mod_registry_site_hook* e = nullptr;
      const u32 n = reg->site_hooks(id, &e);
      for (u32 k = 0; k < n; ++k)
        if (e[k].callback != nullptr) site_table().push_back({e[k].address & 0x1FFFFFFFu, e[k].word, e[k].callback, owner});
    }
  }
  // A stable sort keeps plan order among hooks at the same address, which matters because the
  // first one to take the call ends the walk.
  std::stable_sort(entry_table().begin(), entry_table().end(), by_address);
  std::sort(sprite_table().begin(), sprite_table().end(), by_address);
  std::stable_sort(site_table().begin(), site_table().end(), by_address);
  entry_count_update();  // also hands the hooks to the dispatchers
  mod_sprite_tag_hook_count = static_cast<u32>(sprite_table().size());
  mod_instruction_site_hook_count = static_cast<u32>(site_table().size());
}

// Adding the same address and callbacks again succeeds without a second entry. The table is sorted
// after each addition because the probe searches it by halves.
int mod_game_filter_add(u32 address, mod_hook_before_fn before, mod_hook_replace_fn replace) {
  if (address == 0 || (before == nullptr && replace == nullptr)) return 0;
  const u32 masked = address & 0x1FFFFFFFu;
  std::vector<live_hook>& t = filter_table();
  for (const live_hook& h : t)
    if (h.address == masked && h.before == before && h.replace == replace) return 1;
  t.push_back({masked, before, replace, 0});
  std::stable_sort(t.begin(), t.end(), [](const live_hook& a, const live_hook& b) { return a.address < b.address; });
  entry_count_update();
  return 1;
}
int mod_game_filter_add_before(u32 address, mod_hook_before_fn before) {
  return before == nullptr ? 0 : mod_game_filter_add(address, before, nullptr);
}
int mod_game_filter_add_replace(u32 address, mod_hook_replace_fn replace) {
  return replace == nullptr ? 0 : mod_game_filter_add(address, nullptr, replace);
}
void mod_game_filters_clear() {
  filter_table().clear();
  entry_count_update();
}

int mod_hook_skip_function(cpu_state* ctx) {
  mod_runtime* rt = mod_runtime_get();
  // Needed because a sandboxed callback's copy is the current CPU, so it would pass the next test.
  if (mod_sandbox_depth > 0 && rt->blocked != 0) return 0;
  // Only the callback now running may skip, and only with the CPU it was given.
  if (ctx == nullptr || rt->current_cpu != ctx || rt->owner == 0) return 0;
  rt->skip = 1;
  return 1;
}

// Hands the hook to the registry and leaves the live tables alone; mod_hook_tables_build fills
// those.
int mod_hook_entry_before_register(const char* id, u32 address, mod_hook_before_fn fn) {
  const auto add = mod_registry()->add_entry_before;
  if (id == nullptr || fn == nullptr || address == 0 || add == nullptr) return 0;
  return add(id, address & 0x1FFFFFFFu, fn) != 0 ? 1 : 0;
}
int mod_hook_entry_replace_register(const char* id, u32 address, mod_hook_replace_fn fn) {
  const auto add = mod_registry()->add_entry_replace;
  if (id == nullptr || fn == nullptr || address == 0 || add == nullptr) return 0;
  return add(id, address & 0x1FFFFFFFu, fn) != 0 ? 1 : 0;
}
int mod_hook_sprite_tag_register(const char* id, u32 address, mod_hook_before_fn fn) {
  const auto add = mod_registry()->add_sprite_tag;
  if (id == nullptr || add == nullptr) return 0;
  return add(id, address & 0x1FFFFFFFu, fn) != 0 ? 1 : 0;
}
int mod_hook_site_register(const char* id, u32 address, u32 word, mod_hook_site_fn fn) {
  const auto add = mod_registry()->add_site;
  if (id == nullptr || add == nullptr) return 0;
  return add(id, address & 0x1FFFFFFFu, word, fn) != 0 ? 1 : 0;
}

// Saves what a nested guest run could overwrite: depth, owner, CPU and skip. The sandbox depth is
// not included.
void mod_hook_context_save(mod_hook_context* out) {
  if (out == nullptr) return;
  const mod_runtime* rt = mod_runtime_get();
  *out = {mod_hook_depth, rt->owner, rt->current_cpu, rt->skip != 0 ? 1 : 0, 0};
}

// Puts the saved values back as they are, replacing the depth and not adding to it, so each
// restore has to pair with its own save.
void mod_hook_context_restore(const mod_hook_context* in) {
  if (in == nullptr) return;
  mod_runtime* rt = mod_runtime_get();
  mod_hook_depth = in->depth;
  rt->owner = in->package;
  rt->current_cpu = in->ctx;
  rt->skip = in->skip != 0 ? 1 : 0;
}

bool mod_hook_in_progress() { return mod_hook_depth != 0; }
