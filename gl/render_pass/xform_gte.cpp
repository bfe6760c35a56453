/*
 * Records GTE projections through one global hook, pairs them with those of the frame before, and
 * rewrites the GTE's transform when they recur in the sandbox. A set goes through capture begin,
 * hook calls and capture end, then replays; capture end leaves the index over the current items,
 * which is what replay searches. One set at a time owns the hook through s_current, and a begin on
 * another set takes it over. The mod entries at the end only configure blending and run planned
 * passes; they touch no set.
 */
#include "gl/render_pass/xform_gte.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/cpu_state.h"
#include "core/nested_clock.h"
#include "gte/gte.h"
#include "gl/gl_host_port.h"
#include "modrt/mod_feature_options.h"
#include "gl/render_pass/render_pass.h"
#include "present/xform_track.h"

namespace {

constexpr u32 kMaxCapacity = 0x40000;
constexpr u64 kBasis = 0x14650FB0739D0383ull;
constexpr u64 kPrime = 0x100000001B3ull;
constexpr double kMaxAngle = 1.2;  // radians a replayed projection may turn

// One recorded projection. For RTPS only the first vertex is filled and the rest stay zero, so
// whole-array comparisons still work.
struct gte_item {
  u64 key;
  u32 vxy[3];
  u16 vz[3];
  u32 site;       // ra & 0x1FFFFFFF
  u32 command;
  xform_matrix now;   // RT and TR as the registers held them
  xform_matrix prev;  // the matched previous frame's (when matched)
  u8 paired;
};

}  // namespace

struct xform_gte_set {
  xform_gte_set* next;
  u32 capacity;
  // The hook appends during guest execution; the reservation, kept by both buffers across the
  // swap, means it never reallocates there.
  std::vector<gte_item> current;   // reserved for capacity items
  std::vector<gte_item> previous;
  std::unordered_map<u64, std::vector<u32>> index;
  // Claim flags, parallel to previous while capture end matches and to current during a replay.
  std::vector<u8> used;
  xform_gte_stats stats;
  u8 capturing;
  u8 replaying;
  // Describes the frame just captured, which becomes the previous one at the next capture begin.
  u8 previous_valid;
  double fraction = 1.0;
};

static xform_gte_set* s_registry = nullptr;
static xform_gte_set* s_current = nullptr;

static int hook_entry(cpu_state* ctx, u32 word, int) { return xform_gte_hook(ctx, word); }

static void install(xform_gte_set* set) {
  s_current = set;
  gte_projection_hook = hook_entry;
}

// Leaves the hook alone when another set has taken it over since.
static void drop_if_current(xform_gte_set* set) {
  if (s_current != set) return;
  s_current = nullptr;
  if (gte_projection_hook == hook_entry) gte_projection_hook = nullptr;
}

int xform_gte_hook_installed() { return gte_projection_hook == hook_entry ? 1 : 0; }

// ---- life cycle ----
xform_gte_set* xform_gte_set_create(u32 capacity) {
  if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
  xform_gte_set* set = new (std::nothrow) xform_gte_set{};
  if (set == nullptr) return nullptr;
  try {
    set->current.reserve(capacity);
    set->previous.reserve(capacity);
    set->used.reserve(capacity);
    set->index.max_load_factor(1.0f);
  } catch (const std::bad_alloc&) {
    delete set;
    return nullptr;
  }
  // Linked only after every reservation succeeded, so the failure path above can delete without
  // unlinking.
  set->capacity = capacity;
  set->next = s_registry;
  s_registry = set;
  return set;
}

void xform_gte_set_reset(xform_gte_set* set) {
  if (set == nullptr) return;
  drop_if_current(set);
  set->current.clear();
  set->previous.clear();
  set->index.clear();
  set->used.clear();
  set->stats = xform_gte_stats{};
  set->capturing = set->replaying = set->previous_valid = 0;
}

void xform_gte_set_destroy(xform_gte_set* set) {
  if (set == nullptr) return;
  // The reset releases the hook first, so s_current cannot be left pointing at freed memory.
  xform_gte_set_reset(set);
  for (xform_gte_set** p = &s_registry; *p != nullptr; p = &(*p)->next)
    if (*p == set) {
      *p = set->next;
      break;
    }
  delete set;
}

void xform_tracks_reset() {
  for (xform_gte_set* set = s_registry; set != nullptr; set = set->next) xform_gte_set_reset(set);
  s_current = nullptr;
  if (gte_projection_hook == hook_entry) gte_projection_hook = nullptr;
}

// ---- items ----
static bool is_rtpt(u32 command) { return (command & 0x3Fu) == 0x30u; }

static gte_item item_from(const cpu_state* ctx, u32 command) {
  gte_item it{};
  const bool three = is_rtpt(command);
  // Dropping the top three bits makes a routine's address the same through each memory segment:
  // 0x80012340 and 0x00012340 both give 0x00012340.
  it.site = ctx->gpr[31] & 0x1FFFFFFFu;
  it.command = command;
  for (int v = 0; v < (three ? 3 : 1); ++v) {
    // Vertex v sits in data registers 2v (x and y packed) and 2v+1 (z), so the third vertex comes
    // from 4 and 5.
    it.vxy[v] = ctx->gte_data[2 * v];
    it.vz[v] = static_cast<u16>(ctx->gte_data[2 * v + 1]);
  }
  u64 h = kBasis;
  h = (h ^ it.site) * kPrime;
  h = (h ^ command) * kPrime;
  for (int v = 0; v < (three ? 3 : 1); ++v) {
    h = (h ^ it.vxy[v]) * kPrime;
    h = (h ^ it.vz[v]) * kPrime;
  }
  it.key = h;
  const u32* c = ctx->gte_ctrl;
  // Elements are signed halves, low half first: a register of 0xF0001000 gives 4096, then -4096.
  const i32 rt[9] = {static_cast<i16>(c[0]),       static_cast<i16>(c[0] >> 16), static_cast<i16>(c[1]),
                     static_cast<i16>(c[1] >> 16), static_cast<i16>(c[2]),       static_cast<i16>(c[2] >> 16),
                     static_cast<i16>(c[3]),       static_cast<i16>(c[3] >> 16), static_cast<i16>(c[4])};
  std::memcpy(it.now.m, rt, sizeof rt);
  for (int k = 0; k < 3; ++k) it.now.t[k] = static_cast<i32>(c[5 + k]);
  return it;
}

// The low half must be masked, or a negative value would overwrite the high one: lo -1 and hi 2
// give 0x0002FFFF.
static u32 pack(i32 lo, i32 hi) { return (static_cast<u32>(lo) & 0xFFFFu) | (static_cast<u32>(hi) << 16); }

static void write_transform(cpu_state* ctx, const xform_matrix& m) {
  ctx->gte_ctrl[0] = pack(m.m[0], m.m[1]);
  ctx->gte_ctrl[1] = pack(m.m[2], m.m[3]);
  ctx->gte_ctrl[2] = pack(m.m[4], m.m[5]);
  ctx->gte_ctrl[3] = pack(m.m[6], m.m[7]);
  ctx->gte_ctrl[4] = static_cast<u32>(static_cast<i32>(static_cast<i16>(m.m[8])));
  for (int k = 0; k < 3; ++k) ctx->gte_ctrl[5 + k] = static_cast<u32>(m.t[k]);
}

// Settles hash collisions: equal keys only nominate candidates, and the fields compared here
// decide.
static bool same_projection(const gte_item& a, const gte_item& b) {
  return a.site == b.site && a.command == b.command && std::memcmp(a.vxy, b.vxy, sizeof a.vxy) == 0 &&
         std::memcmp(a.vz, b.vz, sizeof a.vz) == 0;
}

static bool matrix_equal(const xform_matrix& a, const xform_matrix& b) {
  return std::memcmp(a.m, b.m, sizeof a.m) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0;
}

// Indices are pushed in ascending order, so projections sharing a key are tried in the order they
// were recorded.
static void build_index(xform_gte_set* set, const std::vector<gte_item>& items) {
  set->index.clear();
  for (u32 i = 0; i < items.size(); ++i) set->index[items[i].key].push_back(i);
}

// ---- capture and replay ----
void xform_gte_capture_begin(xform_gte_set* set) {
  if (set == nullptr || exec_sandbox_active) return;
  std::swap(set->current, set->previous);
  set->current.clear();
  set->stats = xform_gte_stats{};
  set->capturing = 1;
  set->replaying = 0;
  install(set);
}

void xform_gte_capture_end(xform_gte_set* set, u32 frames, double max_move) {
  if (set == nullptr) return;
  set->capturing = 0;
  drop_if_current(set);
  set->stats.items = static_cast<u32>(set->current.size());
  set->index.clear();
  // A frame that overflowed is incomplete, so nothing in it is paired; the same goes for a gap
  // outside 1 to 8 frames.
  if (frames >= 1 && frames <= 8 && set->previous_valid && set->stats.overflow == 0) {
    build_index(set, set->previous);
    set->used.assign(set->previous.size(), 0);
    for (gte_item& it : set->current) {
      const auto found = set->index.find(it.key);
      i64 best = -1;
      double best_score = 0;
      if (found != set->index.end())
        for (u32 j : found->second) {
          const gte_item& p = set->previous[j];
          if (set->used[j] || !same_projection(p, it)) continue;
          double score = 0;
          for (int k = 0; k < 9; ++k) {
            // Rotation differences are scaled down before being added to translation ones: an
            // element off by 160 weighs as much as an axis off by 10, each adding 100.
            const double d = (double(it.now.m[k]) - p.now.m[k]) / 16.0;
            score += d * d;
          }
          for (int k = 0; k < 3; ++k) {
            const double d = double(it.now.t[k]) - p.now.t[k];
            score += d * d;
          }
          // Strictly less, so on a tie the earliest recorded candidate wins.
          if (best < 0 || score < best_score) {
            best = j;
            best_score = score;
          }
        }
      if (best < 0) {
        ++set->stats.unmatched;
        continue;
      }
      // Claimed before the checks below, so a rejected pair still uses up its previous item and no
      // later projection can take it.
      set->used[best] = 1;
      it.prev = set->previous[best].now;
      // The limit is per axis and grows with the gap: with max_move 100 and 2 frames, a shift of
      // 200 passes and 201 is rejected.
      bool moved_too_far = false;
      for (int k = 0; k < 3; ++k)
        if (std::abs(double(it.now.t[k]) - it.prev.t[k]) > max_move * frames) moved_too_far = true;
      if (moved_too_far) {
        ++set->stats.rejected;
        continue;
      }
      // A trial at the halfway point; the matrix is discarded and only the success flag decides
      // whether replay may interpolate this pair.
      xform_matrix probe;
      it.paired = xform_interp_matrix(&it.prev, &it.now, 0.5, kMaxAngle, &probe) ? 1 : 0;
      if (it.paired) {
        ++set->stats.paired;
        if (!matrix_equal(it.prev, it.now)) ++set->stats.changed;
      } else {
        ++set->stats.rejected;
      }
    }
  } else {
    set->stats.unmatched = static_cast<u32>(set->current.size());
  }
  // An empty or overflowed frame cannot serve as the previous one, so everything in the next
  // capture will count as unmatched.
  set->previous_valid = set->stats.overflow == 0 && !set->current.empty();
  // The index moves from the previous items to the current ones, even when matching was skipped,
  // because replay looks up current.
  build_index(set, set->current);
}

void xform_gte_replay_begin(xform_gte_set* set, u32 fraction) {
  if (set == nullptr || !exec_sandbox_active) return;
  set->capturing = 0;
  set->replaying = 1;
  // Claims start afresh so the same capture can be replayed at several fractions.
  set->used.assign(set->current.size(), 0);
  // 32768 gives 0.5; anything above 65536 is held at 1.0, the captured frame's end.
  set->fraction = (fraction > 65536u ? 65536u : fraction) / 65536.0;
  set->stats.replays = 0;
  install(set);
}

void xform_gte_replay_end(xform_gte_set* set) {
  if (set == nullptr) return;
  set->replaying = 0;
  drop_if_current(set);
}

void xform_gte_set_stats(const xform_gte_set* set, xform_gte_stats* out) {
  if (out == nullptr) return;
  *out = set != nullptr ? set->stats : xform_gte_stats{};
}

int xform_gte_hook(cpu_state* ctx, u32 command) {
  xform_gte_set* set = s_current;
  const u32 number = command & 0x3Fu;
  // Function 0x01 is RTPS and 0x30 is RTPT; other commands pass through untouched.
  if (set == nullptr || ctx == nullptr || (number != 0x01u && number != 0x30u)) return 0;
  if (set->replaying && !exec_sandbox_active) {
    // The sandbox ended with the replay open: it is over.
    set->replaying = 0;
    drop_if_current(set);
    return 0;
  }
  const gte_item it = item_from(ctx, command);
  if (set->capturing && !exec_sandbox_active) {
    if (set->current.size() >= set->capacity)
      ++set->stats.overflow;
    else
      set->current.push_back(it);
    return 0;
  }
  if (!set->replaying || !exec_sandbox_active) return 0;
  const auto found = set->index.find(it.key);
  if (found == set->index.end()) return 0;
  for (u32 j : found->second) {
    gte_item& c = set->current[j];
    // The live transform must also equal the captured one, which tells apart copies of a model
    // drawn from the same call site with the same vertices.
    if (set->used[j] || !same_projection(c, it) || !matrix_equal(c.now, it.now)) continue;
    // Marked even when nothing is substituted, so identical projections consume their records one
    // by one in order.
    set->used[j] = 1;
    if (!c.paired || matrix_equal(c.prev, c.now)) return 0;
    xform_matrix out;
    xform_interp_matrix(&c.prev, &c.now, set->fraction, kMaxAngle, &out);
    write_transform(ctx, out);
    ++set->stats.replays;
    return 1;
  }
  return 0;
}

// ---- mod-facing entries ----
static i32 s_blend_choice = -1;  // the blend the pass entry last chose (-1 none)

u32 xform_mod_rate_parse(const char* text) {
  if (text == nullptr || text[0] == '\0' || std::strcmp(text, "display") == 0) return 0;
  u64 v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + static_cast<u64>(*p - '0');
    // Checked after each digit, so v stays below 2^32 before the next multiplication and cannot
    // wrap. "60" gives 60, while "59.94" and 4294967296 give 0.
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<u32>(v);
}

int xform_mod_interp_setup(const char* package_id, const char* feature_id, const char* option, i32 flip_shown) {
  char text[17] = {};
  mod_feature_option_get(package_id, feature_id, option, text, sizeof text);
  const u32 rate = xform_mod_rate_parse(text);
  // Matches neither 0 nor 1, so the next call to xform_mod_render_passes sets the blend again.
  s_blend_choice = -1;
  if (!gl_host().set_interpolation_source(1)) return 0;
  if (!render_pass_flip_shown_set(static_cast<u32>(flip_shown))) return 0;
  if (!gl_host().set_interpolation_blend(2)) return 0;
  return gl_host().set_interpolation_rate(rate) ? 1 : 0;
}

int xform_mod_render_passes(cpu_state* ctx, const xform_mod_request* request, xform_mod_routine routine,
                            void* user) {
  const i32 st = render_pass_available();
  const i32 refused = st == RENDER_PASS_REFUSED || st == RENDER_PASS_DISABLED ? 1 : 0;
  // Runs before the request is validated, so the blend follows availability even when no pass can
  // run; the setter is called only on a change.
  if (refused != s_blend_choice) {
    s_blend_choice = refused;
    gl_host().set_interpolation_blend(refused ? 1 : 2);
  }
  if (ctx == nullptr || request == nullptr || routine == nullptr || request->size < 20 || request->frames == 0 ||
      request->width == 0 || request->height == 0)
    return 0;
  u32 phases[16];
  const u32 n = render_pass_plan(request->frames, request->lead, phases, 16);
  int ok = 0;
  for (u32 i = 0; i < n; ++i) {
    const render_pass_request r{16, phases[i], request->x, request->y, request->width, request->height};
    // A failed phase does not stop the later ones: three planned with the middle one failing
    // returns 2.
    if (render_pass_run_phase(ctx, &r, routine, user)) ++ok;
  }
  return ok;
}
