/*
 * Writes a plan as lines of text and takes the SHA-256 of that text as the plan's fingerprint. The
 * sections come in a fixed order, from the source disc and the packages to the plugins and
 * resources, and inside each one the lines follow the order of the plan's vectors. Reordering a
 * vector, or changing a separator or number format here, therefore changes the fingerprint.
 */
#include "mods/mod_plan.h"

#include <cinttypes>
#include <cstdio>

#include "mods/mod_effective.h"
#include "mods/mod_file.h"

namespace TarnwickV4 {

std::string mod_hex_bytes(const std::vector<std::uint8_t>& bytes) {
  static const char k_digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High digit first and always two digits per byte, so 0x0a gives "0a" and byte borders stay
    // clear.
    out += k_digits[b >> 4];
    out += k_digits[b & 15];
  }
  return out;
}

const char* mod_target_name(std::uint32_t target) {
  // Any value other than the first two targets is named "disc_user".
  return target == MOD_TARGET_MAIN_EXE ? "main_exe" : target == MOD_TARGET_DISC_RAW ? "disc_raw" : "disc_user";
}

static std::string hex(std::uint64_t v) {
  // Room for the 16 digits of the largest value and the terminator; no padding is written, so
  // 0x1f800 gives "1f800".
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIx64, v);
  return buf;
}

// The separators of the text (and the escape byte itself) as %xx.
static std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The text a:b becomes a%3ab. Escaping % as well keeps a literal a%3ab apart from it, as that
    // becomes a%253ab.
    if (c == '%' || c == ':' || c == '=' || c == ',' || c == '\n' || c == '\r') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02x", unsigned(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

static std::string path_text(const std::filesystem::path& p) {
  // UTF-8 keeps the text independent of the platform's native path encoding; the char8_t units are
  // then copied one by one into a plain string.
  const std::u8string u = p.u8string();
  return esc(std::string(u.begin(), u.end()));
}

std::string mod_plan_text(const ModPlan& plan, std::string_view disc_sha256) {
  std::string s = "source_disc=" + esc(disc_sha256) + "\n";
  for (const ModPackage* p : plan.packages) {
    s += esc(p->id) + "@" + esc(p->version) + "\n";
    const ModSelection& entry = mod_selection_entry(plan.selections, p->id);
    for (const ModFeature& f : p->features) {
      // Disabled features are written too, along with the effective values of their options, so a
      // change to either shows in the text.
      s += "feature:" + esc(f.id) + "=" + (mod_feature_enabled(*p, entry, f.id) ? "enabled" : "disabled") + "\n";
      for (const ModOption& o : p->options) {
        if (o.feature != f.id) continue;
        s += "feature:" + esc(f.id) + ":" + esc(o.id) + "=" + esc(mod_option_effective_value(*p, entry, f.id, o.id)) +
             "\n";
      }
    }
  }
  for (const ModPlanWrite& w : plan.writes) {
    const std::string where = std::string(mod_target_name(w.target)) + "@" + hex(w.offset);
    // A write without pieces shows its whole replacement, such as main_exe@10:0102>0304. One with
    // pieces shows the guard and then only the bytes it owns, each piece in the form 2=ff followed
    // by a comma.
    if (w.pieces.empty()) {
      s += where + ":" + mod_hex_bytes(w.guard) + ">" + mod_hex_bytes(w.replacement);
    } else {
      s += "sparse_" + where + ":guard=" + mod_hex_bytes(w.guard) + ":owned=";
      for (const ModPlanPiece& piece : w.pieces) s += hex(piece.offset) + "=" + mod_hex_bytes(piece.bytes) + ",";
    }
    s += ":" + esc(w.package) + ":" + esc(w.feature) + "\n";
  }
  // An empty expected_sha256 still keeps its place between the colons, so the later fields do not
  // shift.
  for (const ModPlanOverlay& o : plan.overlays)
    s += std::string(o.target == MOD_TARGET_DISC_RAW ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
         hex(o.offset) + ":" + esc(o.sha256) + ":" + esc(o.expected_sha256) + ":" + esc(o.package) + ":" +
         esc(o.feature) + "\n";
  for (const ModPlanDerivedDisc& d : plan.derived_discs)
    s += "derived_disc:" + esc(d.kind) + ":" + esc(d.patch_sha256) + ":" + std::to_string(d.output_size) + ":" +
         esc(d.output_sha256) + ":" + esc(d.package) + "\n";
  // No order number is written; the sequence of the lines stands for it.
  for (const ModPlanPlugin& g : plan.plugins)
    s += "plugin:" + esc(g.id) + ":" + esc(g.package) + ":" + esc(g.feature) + "\n";
  for (const ModPlanResource& r : plan.resources) {
    s += "resource:" + esc(r.package) + ":" + esc(r.feature) + ":" + esc(r.resource) + "=";
    // A resource with media is identified by format, size and hash, so its path does not affect
    // the text. Without media the path itself is written, and the file's contents play no part.
    if (r.media)
      s += esc(r.format) + ":" + std::to_string(r.media->size()) + ":" + esc(r.sha256);
    else
      s += path_text(r.path);
    s += "\n";
  }
  return s;
}

// Call this once the plan is complete, since later changes are not reflected. The old fingerprint
// is not part of the text, so a repeated call on an unchanged plan gives the same result.
void mod_plan_set_fingerprint(ModPlan& plan, std::string_view disc_sha256) {
  const std::string text = mod_plan_text(plan, disc_sha256);
  plan.fingerprint = mod_sha256_hex(text.data(), text.size());
}

}  // namespace TarnwickV4
