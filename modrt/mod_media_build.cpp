// Putting a resolved mod plan in force on the media side.
#include "modrt/mod_media_build.h"

#include <cstdio>
#include <memory>

#include "cdrom/disc_image.h"
#include "modrt/mod_decoder.h"
#include "modrt/mod_derived_disc.h"
#include "modrt/mod_launch_timings.h"
#include "platform/file_read.h"
#include "platform/hash.h"

namespace fs = std::filesystem;
using TarnwickV4::ModPlan;

static constexpr u32 k_target_raw = 1;

// The maps hold indices into the plan's vectors, keyed by sector number, so they are only valid
// with the plan they were built from.
void mod_lba_maps_build(const ModPlan& plan, mod_lba_maps* maps) {
  *maps = mod_lba_maps{};
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const auto& w = plan.writes[i];
    if (w.target == TarnwickV4::MOD_TARGET_MAIN_EXE) continue;
    // A write is filed under the sector it starts in: user offset 5000 goes to sector 2.
    if (w.target == k_target_raw) maps->raw_patches[u32(w.offset / 2352)].push_back(i);
    else maps->user_patches[u32(w.offset / 2048)].push_back(i);
  }
  for (std::size_t i = 0; i < plan.overlays.size(); ++i) {
    const auto& o = plan.overlays[i];
    // An empty overlay covers no sector, and at offset 0 the `- 1` below would wrap.
    if (o.data.empty()) continue;
    const u64 size = o.target == k_target_raw ? 2352 : 2048;
    mod_lba_map& map = o.target == k_target_raw ? maps->raw_overlays : maps->user_overlays;
    const u64 last = (o.offset + o.data.size() - 1) / size;
    // An overlay is filed under every sector it touches: 200 user bytes at offset 4000 end at byte
    // 4199 and go to sectors 1 and 2.
    for (u64 s = o.offset / size; s <= last; ++s) map[u32(s)].push_back(i);
  }
}

static std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Returns false so that a caller can store the text and fail in one expression.
static bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Hashes a byte range of a compressed image by decoding one sector at a time and feeding only the
// wanted part to the caller's context.
static bool chd_range(const fs::path& disc_path, u32 target, u64 o, u64 remaining, sha256_ctx* ctx,
                      std::string* error) {
  disc_image image;
  disc_image_init(&image);
  if (!disc_image_open(&image, disc_path.string())) return fail(error, "cannot open stock CHD range: " + disc_path.string());
  const u64 s = target == k_target_raw ? 2352 : 2048;
  u8 sector[2352];
  bool ok = true;
  while (remaining > 0) {
    const u64 lba = o / s, within = o % s;
    if (lba >= disc_image_leadout(&image)) {
      // Leaves the loop instead of returning, so the image is closed below on this path too.
      ok = fail(error, "overlay expected range exceeds stock CHD");
      break;
    }
    const bool read = target == k_target_raw ? disc_image_read_raw(&image, u32(lba), sector)
                                             : disc_image_read_user_data(&image, u32(lba), sector);
    if (!read) {
      ok = fail(error, "cannot decode stock CHD overlay range");
      break;
    }
    // The first piece runs to the end of its sector: user offset 5000 starts 904 bytes into sector
    // 2 and takes at most 1144.
    const u64 n = std::min(s - within, remaining);
    util_sha256_update(ctx, sector + within, std::size_t(n));
    o += n;
    remaining -= n;
  }
  disc_image_close(&image);
  return ok;
}

// The uncompressed counterpart of chd_range: it reads the data file directly and turns user-data
// offsets into file offsets when sectors are stored raw.
static bool file_range(const fs::path& disc_path, u32 target, u64 o, u64 remaining, sha256_ctx* ctx,
                       std::string* error) {
  std::string why;
  const fs::path data = mod_disc_source_image(disc_path, &why);
  if (data.empty()) return fail(error, why);
  u64 end = 0;
  // The pointer closes the stream on every return below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
      file_open_stream(data, file_links::follow, k_file_any_size, nullptr, &end), &std::fclose);
  if (!in) return fail(error, "cannot open stock image range: " + data.string());
  bool raw = false;
  // Raw targets already count in file bytes, so the sector format matters only for user data.
  if (target != k_target_raw && !disc_probe_sector_format(disc_path.string(), &raw))
    return fail(error, "cannot determine stock image sector geometry: " + disc_path.string());
  u8 piece[2352];
  while (remaining > 0) {
    u64 at = o, most = 2048;
    if (target != k_target_raw && raw) {
      // Skips the 24 bytes of sync, header and subheader in each raw sector. Offset 5000 becomes 2
      // * 2352 + 24 + 904 = 5632, and the piece stops at the sector's user data end.
      at = o / 2048 * 2352 + 24 + o % 2048;
      most = 2048 - o % 2048;
    }
    const u64 n = std::min(most, remaining);
    // Written without adding `at` and `n`, so a huge offset cannot wrap past the test.
    if (at > end || n > end - at) return fail(error, "overlay expected range exceeds stock image");
    if (fseeko(in.get(), off_t(at), SEEK_SET) != 0 || std::fread(piece, 1, std::size_t(n), in.get()) != n)
      return fail(error, "cannot read stock image overlay range");
    util_sha256_update(ctx, piece, std::size_t(n));
    o += n;
    remaining -= n;
  }
  return true;
}

bool mod_stock_range_hash(const fs::path& disc_path, u32 target, u64 offset, u64 length, std::string* hex,
                          std::string* error) {
  sha256_ctx ctx;
  util_sha256_init(&ctx);
  const bool chd = lower(disc_path.extension().string()) == ".chd";
  // Both readers share one signature, so the file extension alone picks between them. `hex` is
  // written only on success.
  if (!(chd ? chd_range : file_range)(disc_path, target, offset, length, &ctx, error)) return false;
  u8 digest[32];
  util_sha256_final(&ctx, digest);
  char text[65];
  util_sha256_hex(digest, text);
  *hex = text;
  return true;
}

bool mod_plan_resources_verified(const ModPlan& plan, std::string* error) {
  for (const auto& r : plan.resources)
    if (r.media == nullptr || r.sha256.size() != 64)
      return fail(error, r.package + "/" + r.feature + ": netplay requires a verified size and SHA-256 for resource " +
                             r.resource);
  return true;
}

static std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) s += (i == 0 ? "" : "\n") + lines[i];
  return s;
}

// Everything that can fail runs before the live tables are cleared. Until then only last_error
// changes in `st`, so a failed build leaves the earlier plan and maps in place.
bool mod_media_build(mod_media_state* st, ModPlan plan, const fs::path& mods_root, const fs::path& disc_path,
                     bool persist, bool netplay_checks, const mod_media_services& services, std::string* error) {
  const auto failed = [&](const std::string& text) {
    st->last_error = text;
    if (error != nullptr) *error = text;
    return false;
  };
  for (const auto& a : plan.auto_enabled)
    std::printf("tarnwick: mod feature %s/%s activated implicitly (required by %s/%s)\n", a.package.c_str(),
                a.feature.c_str(), a.required_by_package.c_str(), a.required_by_feature.c_str());
  std::fflush(stdout);
  if (!plan.ok) return failed(joined(plan.errors));
  std::string why;
  if (netplay_checks) {
    if (!mod_plan_resources_verified(plan, &why)) return failed(why);
    // A missing match service refuses the plan under netplay checks, whereas a missing save_state
    // service further down is simply skipped.
    if (!services.match_host_plan || !services.match_host_plan(plan, &why)) return failed(why);
  }
  {
    // An early return leaves `done` at 0, so the timing entry records the step as failed.
    launch_timing_guard verify(LAUNCH_PHASE_OVERLAY_VERIFY);
    for (const auto& o : plan.overlays) {
      if (o.expected_sha256.empty()) continue;
      std::string digest;
      // Cleared so that a failure without its own text gets the generic message and not an older
      // one.
      why.clear();
      if (!mod_stock_range_hash(disc_path, o.target, o.offset, o.data.size(), &digest, &why))
        return failed(why.empty() ? o.package + "/" + o.feature + ": stock overlay range checksum failed" : why);
      // A plain text comparison, so the expected digest must use the same letter case as
      // util_sha256_hex.
      if (digest != o.expected_sha256)
        return failed(o.package + "/" + o.feature + ": stock overlay range checksum failed");
    }
    verify.scope.done = 1;
  }
  fs::path derived;
  std::shared_ptr<const mod_held_file> derived_file;
  {
    launch_timing_guard step(LAUNCH_PHASE_DERIVED_DISC);
    if (!mod_derived_disc_build(plan, mods_root, disc_path, &derived, &derived_file, &why)) return failed(why);
    step.scope.done = 1;
  }
  if (persist) {
    launch_timing_guard step(LAUNCH_PHASE_SAVE_STATE);
    // Saved only after verification and the disc build have succeeded, so a refused plan is never
    // persisted.
    if (services.save_state && !services.save_state(&why)) return failed(why);
    step.scope.done = 1;
  }

  if (services.clear_live_tables) services.clear_live_tables();
  // Copied before the move below empties `plan`.
  st->launched = plan;
  st->launched_marked = true;
  st->active = std::move(plan);
  st->has_active = true;
  {
    launch_timing_guard step(LAUNCH_PHASE_BUILD_DISC_INDEX);
    // Built from st->active, the plan that the stored indices will be used with.
    mod_lba_maps_build(st->active, &st->maps);
    step.scope.done = 1;
  }
  st->private_disc = derived;
  st->private_disc_file = std::move(derived_file);
  st->plan_applied = false;
  st->last_error.clear();
  return true;
}
