/*
 * Selected patches become guarded writes here, and three passes then thin the plan's plug-ins,
 * writes and overlays down to entries that agree. Patch values, fixed or taken from an option,
 * pass through one encoder into pieces, which are either applied to a copy of the guard or kept as
 * a sparse write. Each pass moves entries into an accepted list in plan order, so the earlier
 * entry stays and the later one is dropped. The write pass has to run before the overlay pass,
 * which compares overlays with whatever writes are left and relies on their pieces lying inside
 * their guards.
 */
#include "mods/mod_plan_writes.h"

#include <algorithm>
#include <optional>

#include "mods/mod_effective.h"
#include "mods/mod_options.h"
#include "mods/mod_text.h"

namespace TarnwickV4 {

bool mod_parse_int64(std::string_view text, std::int64_t* out) { return mod_integer_text_parse(text, out); }

// Digits are inserted at the front from the lowest nibble up, without padding. The loop tests
// after the first digit, so 0 gives "0" and not an empty text.
static std::string hex(std::uint64_t v) {
  static const char k_digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), k_digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return s;
}

// Names a single byte as a half-open range: target 0 at position 31 gives "main_exe:0x1f-0x20".
// The text is also the key of a conflict record.
std::string mod_target_text(std::uint32_t target, std::uint64_t position) {
  return std::string(mod_target_name(target)) + ":0x" + hex(position) + "-0x" + hex(position + 1);
}

// The encoded value of an option text plus an addend as pieces relative to
// `at`; none when the text is not an integer, the sum overflows or the value
// does not fit the encoding.
static std::optional<std::vector<ModPlanPiece>> encode(const std::string& text, std::int64_t addend,
                                                        std::uint32_t encoding, std::uint64_t at) {
  std::int64_t value = 0, v = 0;
  // The sum is checked for signed overflow before it is used, and negative results are refused
  // because the encodings are unsigned: text "5" with addend -6 yields nothing.
  if (!mod_parse_int64(text, &value) || __builtin_add_overflow(value, addend, &v) || v < 0) return std::nullopt;
  const std::uint64_t u = std::uint64_t(v);
  if (u > mod_encoding_max(encoding)) return std::nullopt;
  // The value is split over the immediates of two consecutive instruction words, upper half first,
  // each half little-endian. 0x12345678 gives 34 12 at `at` and 78 56 at `at + 4`; the opcode and
  // register bytes between them are left alone. ORI does not sign-extend, so the upper half needs
  // no carry correction.
  if (encoding == MOD_ENCODING_MIPS_LUI_ORI_U32)
    return std::vector<ModPlanPiece>{{at, {std::uint8_t(u >> 16), std::uint8_t(u >> 24)}},
                                     {at + 4, {std::uint8_t(u), std::uint8_t(u >> 8)}}};
  ModPlanPiece piece{at, {}};
  // Little-endian, lowest byte first: 300 in a two-byte encoding becomes 2C 01.
  for (std::uint64_t i = 0; i < mod_encoding_width(encoding); ++i) piece.bytes.push_back(std::uint8_t(u >> (8 * i)));
  return std::vector<ModPlanPiece>{piece};
}

// Copies without a bounds check, so the piece must already be known to fit in `bytes`.
static void apply(std::vector<std::uint8_t>& bytes, const ModPlanPiece& piece) {
  std::copy(piece.bytes.begin(), piece.bytes.end(), bytes.begin() + std::ptrdiff_t(piece.offset));
}

// A patch takes one of three routes: a fixed replacement, a full write computed from one option,
// or a sparse write built from fields. `replace_option` wins over `fields` when both are present.
// The write is built locally and appended last, so a failure halfway leaves no partial write in
// the plan.
void mod_plan_add_patch_write(ModPlan& plan, const std::string& package_id, const ModPackage& package,
                              const ModSelection& selection, const ModPatch& patch) {
  ModPlanWrite w;
  w.target = patch.target;
  w.offset = patch.offset;
  w.guard = patch.expected;
  w.package = package_id;
  w.feature = patch.feature;
  const std::string owner = package_id + "/" + patch.feature;
  if (patch.fields.empty() && patch.replace_option.empty()) {
    w.replacement = patch.replace;
    plan.writes.push_back(std::move(w));
    return;
  }
  if (!patch.replace_option.empty()) {
    const std::string text = mod_option_effective_value(package, selection, patch.feature, patch.replace_option);
    const ModOption* option = mod_find_option(package.options, patch.feature, patch.replace_option);
    // Compares texts, not encoded numbers, and comes before the encoding, so a default value adds
    // neither a write nor an error.
    if (patch.omit_when_default && option != nullptr && text == option->default_value) return;
    // The LUI/ORI pair is placed from the start of the guard and ignores `replace_offset`; its
    // second piece ends at byte 6, so a shorter guard fails the check below.
    const auto pieces = encode(text, patch.addend, patch.encoding,
                               patch.encoding == MOD_ENCODING_MIPS_LUI_ORI_U32 ? 0 : patch.replace_offset);
    bool fits = pieces.has_value();
    // The offset is compared first so that the subtraction cannot wrap. With an 8-byte guard, 4
    // bytes at offset 6 fail because only 2 remain.
    for (const ModPlanPiece& p : pieces.value_or(std::vector<ModPlanPiece>{}))
      fits = fits && p.offset <= w.guard.size() && w.guard.size() - p.offset >= p.bytes.size();
    if (!fits) {
      plan.errors.push_back(owner + ": could not encode replace_from option " + patch.replace_option);
      return;
    }
    // Starting from the guard keeps the bytes around the value as expected and makes the
    // replacement as long as the guard, which a full write must be.
    w.replacement = w.guard;
    for (const ModPlanPiece& p : *pieces) apply(w.replacement, p);
    // With `omit_when_default` a write equal to the guard is kept. If the default is 3, the guard
    // holds 5 and the user picks 5, the write still claims those bytes against other writes.
    if (w.replacement == w.guard && !patch.omit_when_default) return;
    plan.writes.push_back(std::move(w));
    return;
  }
  for (const ModPatchField& f : patch.fields) {
    std::vector<ModPlanPiece> candidates;
    if (!f.replace.empty()) {
      candidates.push_back({f.offset, f.replace});
    } else {
      const auto pieces = encode(mod_option_effective_value(package, selection, patch.feature, f.option), f.addend,
                                 f.encoding, f.offset);
      if (!pieces) {
        plan.errors.push_back(owner + ": could not encode sparse field option " + f.option);
        return;
      }
      candidates = *pieces;
    }
    for (ModPlanPiece& c : candidates) {
      const bool inside = c.offset <= w.guard.size() && w.guard.size() - c.offset >= c.bytes.size();
      // A piece that repeats the guard is left out, so it cannot collide with another write. One
      // that reaches outside the guard is not compared, which would read past the end; it stays
      // and makes `valid_write` refuse the whole write.
      if (inside && std::equal(c.bytes.begin(), c.bytes.end(), w.guard.begin() + std::ptrdiff_t(c.offset))) continue;
      w.pieces.push_back(std::move(c));
    }
  }
  // Needed because an empty piece list marks a full write.
  if (w.pieces.empty()) return;
  // `valid_write` expects ascending offsets. Overlapping pieces are not merged here; they are
  // refused there.
  std::stable_sort(w.pieces.begin(), w.pieces.end(),
                   [](const ModPlanPiece& a, const ModPlanPiece& b) { return a.offset < b.offset; });
  plan.writes.push_back(std::move(w));
}

void mod_plan_check_plugins(ModPlan& plan) {
  std::vector<ModPlanPlugin> accepted;
  for (ModPlanPlugin& e : plan.plugins) {
    // The first claim on a plug-in id holds. A repeat from the same package and feature is dropped
    // silently, one from elsewhere with a conflict.
    const auto f = std::find_if(accepted.begin(), accepted.end(), [&](const ModPlanPlugin& a) { return a.id == e.id; });
    if (f == accepted.end()) {
      accepted.push_back(std::move(e));
      continue;
    }
    if (f->package == e.package && f->feature == e.feature) continue;
    const std::string key = "plugin:" + e.id;
    ModPlanConflict c{e.package + "/" + e.feature + " collides at " + key + " with " + f->package + "/" + f->feature,
                      key, e.package, e.feature, f->package, f->feature};
    plan.errors.push_back(c.message);
    plan.conflicts.push_back(std::move(c));
  }
  plan.plugins = std::move(accepted);
}

// A byte range a write changes: absolute start and the bytes written there.
struct Changed {
  std::uint64_t start;
  // Borrowed from the write, so a range must not outlive it or be used after the write is moved.
  const std::vector<std::uint8_t>* bytes;
};

// A full write counts its whole guard as changed, even bytes it rewrites with the same value; a
// sparse write counts only its pieces.
static std::vector<Changed> changed_ranges(const ModPlanWrite& w) {
  if (w.pieces.empty()) return {{w.offset, &w.replacement}};
  std::vector<Changed> out;
  for (const ModPlanPiece& p : w.pieces) out.push_back({w.offset + p.offset, &p.bytes});
  return out;
}

static bool valid_write(const ModPlanWrite& w) {
  if (w.guard.empty()) return false;
  if (w.pieces.empty()) return w.replacement.size() == w.guard.size();
  if (!w.replacement.empty()) return false;
  // `end` is where the previous piece stopped, which enforces order and disjointness in one pass.
  // After 2 bytes at offset 0, a piece at 1 is refused and one at 2 is accepted.
  std::uint64_t end = 0;
  for (const ModPlanPiece& p : w.pieces) {
    if (p.bytes.empty() || p.offset < end || p.offset > w.guard.size() || w.guard.size() - p.offset < p.bytes.size())
      return false;
    end = p.offset + p.bytes.size();
  }
  return true;
}

// The first package and feature belong to the entry being dropped, the other pair to the one that
// stays. `verb` brings its own spaces on both sides.
static void record_collision(ModPlan& plan, const std::string& package, const std::string& feature,
                             const std::string& verb, const std::string& key, const std::string& other_package,
                             const std::string& other_feature) {
  ModPlanConflict c{package + "/" + feature + verb + key + " with " + other_package + "/" + other_feature,
                    key, package, feature, other_package, other_feature};
  plan.errors.push_back(c.message);
  plan.conflicts.push_back(std::move(c));
}

// The first position where W and A disagree inside the bytes both change.
static std::optional<std::uint64_t> byte_collision(const ModPlanWrite& w, const ModPlanWrite& a) {
  for (const Changed& ar : changed_ranges(a)) {
    for (const Changed& wr : changed_ranges(w)) {
      // The overlap is half-open and empty when `lo >= hi`. Ranges 0x10-0x14 and 0x12-0x16 are
      // compared at 0x12 and 0x13 only, and equal bytes there are no collision.
      const std::uint64_t lo = std::max(ar.start, wr.start);
      const std::uint64_t hi = std::min(ar.start + ar.bytes->size(), wr.start + wr.bytes->size());
      for (std::uint64_t p = lo; p < hi; ++p)
        if (a.guard[p - a.offset] != w.guard[p - w.offset] || (*ar.bytes)[p - ar.start] != (*wr.bytes)[p - wr.start])
          return p;
    }
  }
  return std::nullopt;
}

void mod_plan_check_writes(ModPlan& plan) {
  std::vector<ModPlanWrite> accepted;
  for (ModPlanWrite& w : plan.writes) {
    if (!valid_write(w)) {
      plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
      continue;
    }
    bool dropped = false;
    for (const ModPlanWrite& a : accepted) {
      if (a.target != w.target) continue;
      // An exact repeat, even from another package, goes without a message, and the earlier write
      // keeps its owner.
      if (a.offset == w.offset && a.guard == w.guard && a.replacement == w.replacement && a.pieces == w.pieces) {
        dropped = true;
        break;
      }
      // Both guards state what the image holds before patching, so they must agree wherever they
      // overlap, even on bytes neither write changes.
      const std::uint64_t lo = std::max(a.offset, w.offset);
      const std::uint64_t hi = std::min(a.offset + a.guard.size(), w.offset + w.guard.size());
      std::optional<std::uint64_t> mismatch;
      for (std::uint64_t p = lo; p < hi && !mismatch; ++p)
        if (a.guard[p - a.offset] != w.guard[p - w.offset]) mismatch = p;
      if (mismatch) {
        record_collision(plan, w.package, w.feature, " has an incompatible guard at ", mod_target_text(w.target, *mismatch),
                         a.package, a.feature);
        dropped = true;
        break;
      }
      if (const auto p = byte_collision(w, a)) {
        record_collision(plan, w.package, w.feature, " collides at ", mod_target_text(w.target, *p), a.package,
                         a.feature);
        dropped = true;
        break;
      }
    }
    if (!dropped) accepted.push_back(std::move(w));
  }
  plan.writes = std::move(accepted);
}

void mod_plan_check_overlays(ModPlan& plan) {
  std::vector<ModPlanOverlay> accepted;
  for (ModPlanOverlay& o : plan.overlays) {
    const std::uint64_t o_end = o.offset + o.data.size();
    bool dropped = false;
    for (const ModPlanWrite& w : plan.writes) {
      if (w.target != o.target || dropped) continue;
      // Only bytes the write changes are compared; its guard plays no part. An overlay that holds
      // the same bytes as the write is kept beside it.
      for (const Changed& r : changed_ranges(w)) {
        const std::uint64_t lo = std::max(r.start, o.offset);
        const std::uint64_t hi = std::min(r.start + r.bytes->size(), o_end);
        for (std::uint64_t p = lo; p < hi && !dropped; ++p) {
          if ((*r.bytes)[p - r.start] == o.data[p - o.offset]) continue;
          record_collision(plan, o.package, o.feature, " collides at ", mod_target_text(o.target, p), w.package,
                           w.feature);
          dropped = true;
        }
        if (dropped) break;
      }
    }
    for (const ModPlanOverlay& a : accepted) {
      if (dropped) break;
      if (a.target != o.target) continue;
      const std::uint64_t lo = std::max(a.offset, o.offset);
      const std::uint64_t hi = std::min(a.offset + a.data.size(), o_end);
      if (lo >= hi) continue;
      // Equal data with a different `expected_sha256` is not a repeat: it passes the byte
      // comparison below and both overlays stay.
      if (a.offset == o.offset && a.data == o.data && a.expected_sha256 == o.expected_sha256) {
        dropped = true;
        break;
      }
      for (std::uint64_t p = lo; p < hi && !dropped; ++p) {
        if (a.data[p - a.offset] == o.data[p - o.offset]) continue;
        record_collision(plan, o.package, o.feature, " collides at ", mod_target_text(o.target, p), a.package,
                         a.feature);
        dropped = true;
      }
    }
    if (!dropped) accepted.push_back(std::move(o));
  }
  plan.overlays = std::move(accepted);
}

}  // namespace TarnwickV4
