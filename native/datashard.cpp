// Data shards: capture, lookup, replay, statistics and the shard files of
// the game's cache folder.
#include "native/datashard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <set>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/irq_service.h"
#include "core/native_gates.h"
#include "platform/atomic_file.h"
#include "platform/hash.h"
#include "platform/file_read.h"

namespace {

constexpr std::size_t k_dir_max = 1023;
constexpr u32 k_slice = 2048;

// State of the one capture that can be in progress. The three arrays are indexed by tracker index,
// and prev holds a meaningful value only where read_flag is set. pages lists the pages with a
// flagged byte and page_flag keeps that list free of duplicates, so clearing and collecting need
// not walk all 8 MB. count adds a byte once for its first read and once more for its first write.
struct capture {
  std::unique_ptr<u8[]> read_flag, write_flag, prev;
  u8 page_flag[DATASHARD_PAGES] = {};
  std::vector<u32> pages;
  u32 count = 0;
  bool armed = false;
  bool poisoned = false;
  const cpu_state* ctx = nullptr;
  u32 key = 0, sp = 0, ra = 0;
  u32 args[4] = {};
  u64 start_cycle = 0;
};

bool s_enabled = false;
std::string s_dir;
capture s_cap;
datashard_stats s_stats;
std::vector<std::unique_ptr<datashard_shard>> s_buckets[DATASHARD_BUCKETS];
std::set<u32> s_disk_keys;

// The low two bits are dropped because they are zero in a word-aligned address and would leave
// buckets unused: 0x80012344 >> 2 ends in 0xD1, and masking with 63 gives bucket 17. The mask
// needs DATASHARD_BUCKETS to be a power of two.
u32 bucket_of(u32 key) { return (key >> 2) & (DATASHARD_BUCKETS - 1); }

u8 current_byte(u32 idx) {
  return idx < DATASHARD_SCRATCH_BASE ? bus_ram[idx & bus_ram_mask] : bus_scratchpad[idx - DATASHARD_SCRATCH_BASE];
}

// The last page, 0x800, holds just the 1024 scratchpad bytes. Treating it as a full page would run
// 3072 bytes past the end of the flag arrays.
u32 page_length(u32 page) { return page == DATASHARD_SCRATCH_BASE / DATASHARD_PAGE ? 1024u : DATASHARD_PAGE; }

bool clean_armed() { return s_cap.armed && !s_cap.poisoned; }

// Only the first cause is counted. The capture stays armed, so the matching return is still
// recognised and ends it there.
void poison(datashard_poison_cause cause) {
  if (!s_cap.armed || s_cap.poisoned) return;
  s_cap.poisoned = true;
  ++s_stats.captures_poisoned;
  s_stats.last_poison_key = s_cap.key;
  ++s_stats.poison[cause];
}

void touch_page(u32 idx) {
  const u32 page = idx / DATASHARD_PAGE;
  if (s_cap.page_flag[page] != 0) return;
  s_cap.page_flag[page] = 1;
  s_cap.pages.push_back(page);
}

// The index of a guest address in the tracker's space; -1 for addresses
// that are not tracked. I/O poisons the capture.
long index_of(u32 address) {
  // Dropping the top three bits makes 0x00001234, 0x80001234 and 0xA0001234 the same byte; the RAM
  // mask on the next line then folds RAM mirrors together.
  const u32 phys = address & 0x1FFFFFFFu;
  if (phys <= 0x7FFFFFu) return phys & bus_ram_mask;
  if (phys >= 0x1F800000u && phys < 0x1F800400u) return DATASHARD_SCRATCH_BASE + (phys - 0x1F800000u);
  if (phys <= 0x1FBFFFFFu) poison(DATASHARD_POISON_MMIO);
  return -1;
}

bool count_one() {
  if (++s_cap.count > DATASHARD_BYTE_BUDGET) {
    poison(DATASHARD_POISON_BUDGET);
    return false;
  }
  return true;
}

// Calls fn(index) for each tracked byte of an access while the capture is
// armed and clean; fn answers false to stop.
template <typename F>
void each_tracked_byte(u32 address, u32 length, F fn) {
  // The state is tested again after index_of because that call may itself poison the capture, and
  // fn must not flag a byte after that.
  for (u32 i = 0; i < length && clean_armed(); ++i) {
    const long at = index_of(address + i);
    if (at >= 0 && clean_armed() && !fn(static_cast<u32>(at))) return;
  }
}

// Uses the page list to find what to zero, so the list is emptied last. prev needs no clearing,
// since a zero read_flag makes its old value irrelevant.
void clear_capture() {
  for (u32 page : s_cap.pages) {
    const std::size_t at = static_cast<std::size_t>(page) * DATASHARD_PAGE;
    std::memset(s_cap.read_flag.get() + at, 0, page_length(page));
    std::memset(s_cap.write_flag.get() + at, 0, page_length(page));
    s_cap.page_flag[page] = 0;
  }
  s_cap.pages.clear();
  s_cap.count = 0;
}

// Runs of flagged bytes over the touched pages in ascending order.
void collect(const u8* flags, const u8* values_or_null, std::vector<datashard_range>* ranges,
             std::vector<u8>* data) {
  // The pages must already be sorted, as datashard_capture_close does, because a run is only
  // joined to the last range. Runs may cross pages: flagged bytes 0xFFF and 0x1000 give the single
  // range {0xFFF, 2}.
  for (u32 page : s_cap.pages) {
    const u32 start = page * DATASHARD_PAGE, end = start + page_length(page);
    for (u32 idx = start; idx < end; ++idx) {
      if (flags[idx] == 0) continue;
      if (!ranges->empty() && ranges->back().offset + ranges->back().length == idx)
        ++ranges->back().length;
      else
        ranges->push_back({idx, 1});
      data->push_back(values_or_null != nullptr ? values_or_null[idx] : current_byte(idx));
    }
  }
}

// read_data holds the bytes of all ranges back to back, so one running position serves them all. A
// shard with no reads always matches.
bool inputs_match(const datashard_shard& s) {
  std::size_t at = 0;
  for (const datashard_range& r : s.reads)
    for (u32 i = 0; i < r.length; ++i)
      if (current_byte(r.offset + i) != s.read_data[at++]) return false;
  return true;
}

void apply(cpu_state* ctx, const datashard_shard& s) {
  std::size_t at = 0;
  for (const datashard_range& r : s.writes) {
    for (u32 i = 0; i < r.length; ++i) {
      const u32 idx = r.offset + i;
      const u32 address =
          idx < DATASHARD_SCRATCH_BASE ? 0x80000000u + idx : 0x1F800000u + (idx - DATASHARD_SCRATCH_BASE);
      bus_write8(address, s.write_data[at++]);
    }
    if (r.offset < DATASHARD_SCRATCH_BASE) bus_mark_dirty(r.offset, r.length);
  }
  // state[0..14] are r1..r15. r16..r23, sp and ra are left alone, as a MIPS callee hands those
  // back unchanged.
  for (u32 i = 0; i < 15; ++i) ctx->gpr[1 + i] = s.state[i];
  ctx->gpr[24] = s.state[15];
  ctx->gpr[25] = s.state[16];
  ctx->hi = s.state[17];
  ctx->lo = s.state[18];
  s_stats.bytes_replayed += s.write_data.size();
  // The cycles are charged in slices with the block-exit hook after each, rather than in one jump
  // of the clock. 5000 cycles become 2048, 2048 and 904.
  for (u64 left = s.cycles; left > 0;) {
    const u32 n = static_cast<u32>(std::min<u64>(left, k_slice));
    clock_add(n);
    cpu_block_exit_hook(ctx, ctx->pc);
    left -= n;
  }
  s_stats.cycles_credited += s.cycles;
}

void load_from_disk(u32 key) {
  if (s_dir.empty()) return;
  DIR* d = opendir(s_dir.c_str());
  if (d == nullptr) return;
  char head[16];
  std::snprintf(head, sizeof head, "%08X_", key);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // 21 characters are 8 key digits, an underscore, 8 CRC digits and the extension.
    if (n.size() == 21 && n.compare(0, 9, head) == 0 && n.compare(17, 4, ".dss") == 0) names.push_back(n);
  }
  closedir(d);
  // readdir gives no fixed order. Sorting makes the search order repeatable, and since each insert
  // goes to the front, the last name is tried first.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string path = s_dir + "/" + n;
    // A file larger than any shard can be is not read at all.
    std::vector<u8> bytes;
    // The limit is the worst case of one range per byte: 8 bytes of range plus 1 of data, for
    // reads and for writes, makes 18 per index.
    if (file_read_capped(path, file_links::follow, DATASHARD_HEADER_BYTES + 18ull * DATASHARD_SPACE, &bytes) !=
        file_read_status::ok)
      continue;
    datashard_shard s;
    std::string why;
    if (!datashard_decode(bytes.data(), bytes.size(), &s, &why)) {
      std::fprintf(stderr, "tarnwick: data shard %s refused: %s\n", path.c_str(), why.c_str());
      continue;
    }
    if (s.key != key) {
      std::fprintf(stderr, "tarnwick: data shard %s refused: it holds another function's call\n", path.c_str());
      continue;
    }
    // The decoder does not fill read_crc, so it is computed from the data here.
    s.read_crc = util_crc32(s.read_data.data(), s.read_data.size());
    datashard_insert(s);
  }
}

void write_file(const datashard_shard& s) {
  if (s_dir.empty()) return;
  const std::vector<u8> bytes = datashard_encode(s);
  std::string why;
  (void)atomic_write_file(datashard_file_name(s_dir, s.key, s.read_crc), bytes.data(), bytes.size(), false, &why);
}

}  // namespace

void datashard_set_enabled(bool on) { s_enabled = on; }
bool datashard_enabled() { return s_enabled; }

void datashard_dir_init(const char* cache_root, const char* game_id) {
  s_dir.clear();
  if (cache_root == nullptr || game_id == nullptr || cache_root[0] == '\0' || game_id[0] == '\0') return;
  const std::string dir = std::string(cache_root) + "/" + game_id + "/datashards";
  if (dir.size() > k_dir_max) return;
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    if (at <= 2) continue;
    (void)mkdir(dir.substr(0, at).c_str(), 0700);
  }
  // The mkdir results are ignored because existing parents make it fail; this check alone decides
  // whether the directory is used.
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) s_dir = dir;
}

const std::string& datashard_dir() { return s_dir; }

void datashard_insert(const datashard_shard& s) {
  auto& b = s_buckets[bucket_of(s.key)];
  b.insert(b.begin(), std::make_unique<datashard_shard>(s));
  ++s_stats.shards;
}

// The pointers belong to the buckets. They survive later inserts, since each shard is allocated on
// its own, but not datashard_reset.
std::vector<const datashard_shard*> datashard_find(u32 key) {
  std::vector<const datashard_shard*> out;
  for (const auto& s : s_buckets[bucket_of(key)])
    if (s->key == key) out.push_back(s.get());
  return out;
}

int datashard_enter(cpu_state* ctx, u32 key) {
  if (!s_enabled) return 0;
  ++s_stats.enters;
  s_stats.last_key = key;
  if (s_cap.armed) {
    // The accesses of such a nested call are still noted, so they become part of the outer call's
    // shard.
    if (ctx == s_cap.ctx && key != s_cap.key) return 0;  // a nested call runs as it is
    poison(DATASHARD_POISON_STALE);
    return 0;
  }
  // The key is recorded before loading, so it is looked up on disk once until datashard_reset.
  // When the set is full, new keys skip the disk.
  if (s_disk_keys.size() < DATASHARD_DISK_KEYS && s_disk_keys.insert(key).second) load_from_disk(key);
  for (const auto& s : s_buckets[bucket_of(key)]) {
    if (s->key != key || !std::equal(s->id, s->id + 4, ctx->gpr + 4)) continue;
    if (!inputs_match(*s)) {
      // Counted per shard, so one call can add several before a later shard matches.
      ++s_stats.verify_fail;
      continue;
    }
    // Set before apply, because the block-exit hook in there is given ctx->pc and must see where
    // the guest continues.
    ctx->pc = ctx->gpr[31];
    apply(ctx, *s);
    ++s->hits;
    ++s_stats.replays;
    return 1;
  }
  if (!s_cap.read_flag) {
    try {
      s_cap.read_flag.reset(new u8[DATASHARD_SPACE]());
      s_cap.write_flag.reset(new u8[DATASHARD_SPACE]());
      s_cap.prev.reset(new u8[DATASHARD_SPACE]());
    } catch (const std::bad_alloc&) {
      // All three are released together, so a set read_flag means that the other two exist as
      // well.
      s_cap.read_flag.reset();
      s_cap.write_flag.reset();
      s_cap.prev.reset();
      return 0;
    }
  }
  clear_capture();
  s_cap.poisoned = false;
  s_cap.ctx = ctx;
  s_cap.key = key;
  s_cap.sp = ctx->gpr[29];
  s_cap.ra = ctx->gpr[31];
  std::copy(ctx->gpr + 4, ctx->gpr + 8, s_cap.args);
  s_cap.start_cycle = clock_now();
  s_cap.armed = true;
  datashard_tracking = 1;
  ++s_stats.captures_armed;
  return 0;
}

void datashard_capture_close(cpu_state* ctx) {
  // Context, stack pointer and return address must all equal those at entry. Returns of nested
  // calls, which differ in one of these, leave the capture running.
  if (!s_cap.armed || ctx != s_cap.ctx || ctx->gpr[29] != s_cap.sp || ctx->gpr[31] != s_cap.ra) return;
  s_cap.armed = false;
  datashard_tracking = 0;
  if (!s_cap.poisoned) {
    // Pages were listed in the order they were touched; collect needs them ascending.
    std::sort(s_cap.pages.begin(), s_cap.pages.end());
    datashard_shard s;
    s.key = s_cap.key;
    std::copy(s_cap.args, s_cap.args + 4, s.id);
    // Inputs take their values from prev, since the call may have overwritten them by now. Outputs
    // take what memory holds at this moment, which is their final value.
    collect(s_cap.read_flag.get(), s_cap.prev.get(), &s.reads, &s.read_data);
    collect(s_cap.write_flag.get(), nullptr, &s.writes, &s.write_data);
    s.read_crc = util_crc32(s.read_data.data(), s.read_data.size());
    for (u32 i = 0; i < 15; ++i) s.state[i] = ctx->gpr[1 + i];
    s.state[15] = ctx->gpr[24];
    s.state[16] = ctx->gpr[25];
    s.state[17] = ctx->hi;
    s.state[18] = ctx->lo;
    s.cycles = clock_now() - s_cap.start_cycle;
    datashard_insert(s);
    ++s_stats.captures_ok;
    write_file(s);
  }
  clear_capture();
}

void datashard_note_read(u32 address, u32 length) {
  each_tracked_byte(address, length, [](u32 idx) {
    // A byte the call has already written is its own result, not an input. Otherwise the first
    // read keeps the value, so this must run before any store changes the byte.
    if (s_cap.read_flag[idx] != 0 || s_cap.write_flag[idx] != 0) return true;
    s_cap.read_flag[idx] = 1;
    s_cap.prev[idx] = current_byte(idx);
    touch_page(idx);
    return count_one();
  });
}

void datashard_note_write(u32 address, u32 length) {
  each_tracked_byte(address, length, [](u32 idx) {
    // Only the fact of the write is kept. An earlier read flag stays, so a byte that is read and
    // then written is both input and output.
    if (s_cap.write_flag[idx] != 0) return true;
    s_cap.write_flag[idx] = 1;
    touch_page(idx);
    return count_one();
  });
}

void datashard_poison_dma() { poison(DATASHARD_POISON_DMA); }
void datashard_poison_thread() { poison(DATASHARD_POISON_THREAD); }

const datashard_stats& datashard_stats_read() { return s_stats; }

int datashard_stats_json(char* buf, std::size_t size) {
  const datashard_stats& s = s_stats;
  using ull = unsigned long long;
  // The casts make the 64-bit counters match %llu whichever type u64 is.
  const int n = std::snprintf(
      buf, size,
      "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
      "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
      "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
      "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
      s_enabled ? 1 : 0, ull(s.enters), ull(s.replays), ull(s.captures_armed), ull(s.captures_ok),
      ull(s.captures_poisoned), ull(s.verify_fail), s.shards, ull(s.bytes_replayed), ull(s.cycles_credited),
      s_cap.armed ? 1 : 0, s.last_key, s.last_poison_key, s.poison[DATASHARD_POISON_MMIO],
      s.poison[DATASHARD_POISON_DMA], s.poison[DATASHARD_POISON_THREAD], s.poison[DATASHARD_POISON_BUDGET],
      s.poison[DATASHARD_POISON_STALE]);
  return n < 0 ? 0 : n;
}

void datashard_reset() {
  // Must come before the fields are reset by hand; the arrays stay allocated for the next capture.
  if (s_cap.read_flag) clear_capture();
  s_cap.armed = false;
  s_cap.poisoned = false;
  s_cap.ctx = nullptr;
  datashard_tracking = 0;
  s_enabled = false;
  s_dir.clear();
  s_stats = datashard_stats{};
  for (auto& b : s_buckets) b.clear();
  s_disk_keys.clear();
}
