// The plan's disc patches and overlays: registered per sector when the plan
// is put in force, guarded against the stock disc then, and applied to every
// sector the drive reads once the runtime has booted.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdrom/disc_image.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_patches.h"
#include "modrt/mod_runtime.h"

using namespace TarnwickV4;

namespace {

constexpr u64 RAW_SECTOR = 2352;
constexpr u64 USER_SECTOR = 2048;

bool is_disc(u32 target) { return target == MOD_TARGET_DISC_RAW || target == MOD_TARGET_DISC_USER; }
u64 sector_size(u32 target) { return target == MOD_TARGET_DISC_RAW ? RAW_SECTOR : USER_SECTOR; }

// Writes the bytes of `w` that fall into piece `p` into `sector`.
void write_piece(const ModPlanWrite& w, const mod_disc_sector_patch& p, u8* sector) {
  // With no pieces the replacement covers the whole guarded range, so it is copied straight from
  // `p.begin` and must be at least as long as the guard.
  if (w.pieces.empty()) {
    std::memcpy(sector + p.sector_offset, w.replacement.data() + p.begin, p.length);
    return;
  }
  const u64 lo = p.begin;
  const u64 hi = lo + p.length;
  for (const ModPlanPiece& piece : w.pieces) {
    // Piece offsets count from the start of the patch, as `lo` and `hi` do. With p.begin 8 and
    // p.length 8, a 6-byte piece at offset 5 overlaps from 8 up to 11, so its last 3 bytes land at
    // p.sector_offset. Bytes that no piece covers keep what the sector held.
    const u64 a = std::max<u64>(piece.offset, lo);
    const u64 b = std::min<u64>(piece.offset + piece.bytes.size(), hi);
    if (a >= b) continue;
    std::memcpy(sector + p.sector_offset + (a - lo), piece.bytes.data() + (a - piece.offset), b - a);
  }
}

// `bad` is set only on a mismatch and counts from the start of the sector buffer, not of the
// patch.
bool guard_holds(const ModPlanWrite& w, const mod_disc_sector_patch& p, const u8* sector, u32* bad) {
  for (u32 i = 0; i < p.length; ++i) {
    if (sector[p.sector_offset + i] != w.guard[p.begin + i]) {
      *bad = p.sector_offset + i;
      return false;
    }
  }
  return true;
}

void patch_pass(mod_runtime* rt, u32 lba, bool raw, u8* buffer, std::size_t len) {
  if (rt->mods_started == 0 || len == 0 || buffer == nullptr || rt->disc->disc_overlay_disabled != 0) return;
  // Decided before anything is written, so a raw patch to the header cannot change the choice.
  // Byte 15 is the sector mode and bit 0x20 of byte 18 marks Form 2, so only Mode 2 Form 1 sectors
  // get the user-data pass; their 2048 bytes start at 24, hence the minimum of 2072.
  const bool second = raw && len >= 2072 && buffer[15] == 2 && (buffer[18] & 0x20) == 0;
  const auto& patches = raw ? rt->raw_patches : rt->user_patches;
  const auto& overlays = raw ? rt->raw_overlays : rt->user_overlays;
  const auto pit = patches.find(lba);
  const auto oit = overlays.find(lba);
  if (pit != patches.end() || oit != overlays.end()) {
    const ModPlan& plan = rt->plan;
    if (pit != patches.end()) {
      // The guards run in a loop of their own ahead of the writes, so a mismatch returns before
      // this pass has changed a byte.
      for (const mod_disc_sector_patch& p : pit->second) {
        if (p.sector_offset + static_cast<u64>(p.length) > len) continue;
        u32 bad = 0;
        if (!guard_holds(plan.writes[p.patch], p, buffer, &bad)) {
          std::fprintf(stderr,
                       "tarnwick: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                       "disabled)\n",
                       plan.fingerprint.c_str(), lba, static_cast<std::size_t>(bad));
          rt->disc->disc_overlay_disabled = 1;
          return;
        }
      }
      for (const mod_disc_sector_patch& p : pit->second)
        if (p.sector_offset + static_cast<u64>(p.length) <= len) write_piece(plan.writes[p.patch], p, buffer);
    }
    if (oit != overlays.end()) {
      // `len` doubles as the sector size when the sector's place on the disc is worked out. For
      // user sector 16, e is 32768; a 100-byte overlay at offset 32700 then gives a = 32768 and b
      // = 32800, so its bytes 68 to 99 go to the start of the buffer.
      const u64 e = static_cast<u64>(lba) * len;
      const u64 f = e + len;
      for (u64 index : oit->second) {
        const ModPlanOverlay& o = plan.overlays[index];
        const u64 a = std::max<u64>(o.offset, e);
        const u64 b = std::min<u64>(o.offset + o.data.size(), f);
        if (a < b) std::memcpy(buffer + (a - e), o.data.data() + (a - o.offset), b - a);
      }
    }
  }
  // Raw patches and overlays are already in the buffer here, so the user-data guards compare
  // against their result. The inner call passes raw as false and therefore goes no deeper.
  if (second && rt->disc->disc_overlay_disabled == 0) patch_pass(rt, lba, false, buffer + 24, USER_SECTOR);
}

}  // namespace

bool mod_disc_image_reader(void* user, u32 lba, int raw, u8* buffer) {
  disc_image* image = static_cast<disc_image*>(user);
  return raw != 0 ? disc_image_read_raw(image, lba, buffer) : disc_image_read_user_data(image, lba, buffer);
}

bool mod_disc_maps_build(mod_runtime* rt, std::string* error) {
  rt->raw_patches.clear();
  rt->user_patches.clear();
  rt->raw_overlays.clear();
  rt->user_overlays.clear();
  const ModPlan& plan = rt->plan;
  constexpr u64 LBA_LIMIT = 0x100000000ull;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const ModPlanWrite& w = plan.writes[i];
    if (!is_disc(w.target) || w.guard.empty()) continue;
    const u64 size = sector_size(w.target);
    const u64 start = w.offset;
    const u64 end = start + w.guard.size();
    // Keeps every sector number of the loop below within 32 bits, so the casts to u32 cannot wrap
    // onto a low sector.
    if (end / size >= LBA_LIMIT) {
      if (error != nullptr) *error = "disc patch lies past the end of the disc address space";
      return false;
    }
    auto& map = w.target == MOD_TARGET_DISC_RAW ? rt->raw_patches : rt->user_patches;
    // The guard's length sets the range. A user-data patch at offset 2040 with 16 guard bytes
    // gives sector 0 the part {sector offset 2040, begin 0, length 8} and sector 1 the part {0, 8,
    // 8}.
    for (u64 lba = start / size; lba * size < end; ++lba) {
      const u64 a = std::max(start, lba * size);
      const u64 b = std::min(end, (lba + 1) * size);
      map[static_cast<u32>(lba)].push_back({static_cast<u32>(i), static_cast<u32>(a - lba * size),
                                            static_cast<u32>(a - start), static_cast<u32>(b - a)});
    }
  }
  for (std::size_t i = 0; i < plan.overlays.size(); ++i) {
    const ModPlanOverlay& o = plan.overlays[i];
    if (!is_disc(o.target) || o.data.empty()) continue;
    const u64 size = sector_size(o.target);
    const u64 end = o.offset + o.data.size();
    if (end / size >= LBA_LIMIT) {
      if (error != nullptr) *error = "disc overlay lies past the end of the disc address space";
      return false;
    }
    auto& map = o.target == MOD_TARGET_DISC_RAW ? rt->raw_overlays : rt->user_overlays;
    // Indexes are added in plan order, so where two overlays share bytes of a sector the later one
    // wins.
    for (u64 lba = o.offset / size; lba * size < end; ++lba) map[static_cast<u32>(lba)].push_back(i);
  }
  return true;
}

bool mod_disc_guards_check(mod_runtime* rt, mod_disc_sector_reader reader, void* user) {
  if (reader == nullptr) return true;
  std::vector<u8> sector(RAW_SECTOR);
  for (int raw = 1; raw >= 0; --raw) {
    const auto& map = raw != 0 ? rt->raw_patches : rt->user_patches;
    for (const auto& [lba, pieces] : map) {
      if (!reader(user, lba, raw, sector.data())) continue;  // left to the read-time guard
      for (const mod_disc_sector_patch& p : pieces) {
        u32 bad = 0;
        if (guard_holds(rt->plan.writes[p.patch], p, sector.data(), &bad)) continue;
        // The position reported is a byte offset on the disc: byte 5 of raw sector 2 gives 2 *
        // 2352 + 5 = 4709.
        mod_plan_reject(rt, static_cast<u64>(lba) * (raw != 0 ? RAW_SECTOR : USER_SECTOR) + bad);
        return false;
      }
    }
  }
  return true;
}

bool mod_runtime_set_plan(ModPlan plan, mod_disc_sector_reader reader, void* user, std::string* error) {
  mod_runtime* rt = mod_runtime_get();
  rt->plan = std::move(plan);
  rt->plan_applied = 0;
  rt->ram_written = 0;
  rt->plan_rejected = 0;
  rt->disc->disc_overlay_disabled = 0;
  if (!mod_disc_maps_build(rt, error)) {
    // The build can stop halfway with entries already in the maps. Those entries are indexes into
    // the plan, so the maps have to be emptied together with it.
    rt->plan = ModPlan();
    rt->raw_patches.clear();
    rt->user_patches.clear();
    rt->raw_overlays.clear();
    rt->user_overlays.clear();
    mod_runtime_sync_flags(rt);
    return false;
  }
  mod_runtime_sync_flags(rt);
  // Runs after the flags above were reset, because a failed guard sets them again through
  // mod_plan_reject.
  if (rt->plan.ok) mod_disc_guards_check(rt, reader, user);
  return true;
}

void mod_disc_patch_sectors(u32 lba, int raw, u8* buffer, std::size_t length) {
  patch_pass(mod_runtime_get(), lba, raw != 0, buffer, length);
}

void mod_disc_read_patch(u32 lba, int kind, u8* buffer, std::size_t length) {
  mod_runtime* rt = mod_runtime_get();
  if (rt->disc->booted == 0) return;
  patch_pass(rt, lba, kind != 0, buffer, length);
}
