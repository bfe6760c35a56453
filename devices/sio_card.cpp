// The two memory-card slots: the card protocol (select, read, write and
// identify, states 0..22), the in-memory images and their host files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/sio.h"
#include "diag/card_trace.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"

card_slot card_slots[2];

static u64 s_write_failures = 0;
static bool s_failing[2] = {false, false};
// Why the slot's card is not in its file: the last failed write of a card
// the guest changed, or the failed creation of a new card; empty otherwise.
static std::string s_unsaved_reason[2];
// The slot's file was created (formatted) by this run and not written since.
static bool s_created_untouched[2] = {false, false};

// The bytes a slot's file held when they were not a formatted card: kept
// beside the file before the first write over them; empty otherwise.
static std::vector<u8> s_unformatted[2];

// Why no copy of the slot's unformatted bytes can be made in this run (every
// name for it is taken); empty otherwise. Found once, so that a later write
// fails at once instead of looking at every name again.
static std::string s_no_copy_name[2];

// The lock that keeps another run off the slot's card file while this run
// has the card (see file_lock.h): the run that has it saves into the file,
// a second run on the same file leaves the card out.
static file_lock s_lock[2];

static bool slot_ok(u32 slot) { return slot <= 1; }

// ---- the protocol ----

static constexpr u16 STAT_ACK = 0x0080;

static u8 frame_checksum(const card_protocol_context& c) {
  u8 x = static_cast<u8>(c.frame_hi ^ c.frame_lo);
  for (u8 b : c.buffer) x ^= b;
  return x;
}

void sio_card_protocol(u8 byte) {
  card_protocol_context& c = sio_port.live;
  if (c.state > 0 && static_cast<u32>(c.state) > sio_count.mc_max_state) sio_count.mc_max_state = static_cast<u32>(c.state);
  const u32 slot = sio_port.live_card_slot;
  u8 reply = 0xFF;
  bool ack = true;
  i32 next = 0;
  switch (c.state) {
    case 0: {
      sio_port.live_card_slot = sio_port.select_slot;
      const bool loaded = card_loaded(sio_port.live_card_slot) != 0;
      if (loaded) ++sio_count.mc_acks;
      ack = loaded;
      next = loaded ? 1 : 0;
      break;
    }
    case 1:
      c.command = byte;
      ++sio_count.mc_cmds;
      if (byte == 0x52) ++sio_count.mc_reads;
      if (byte == 0x52 || byte == 0x57 || byte == 0x53) {
        reply = c.flag;
        next = 2;
      } else {
        ack = false;
      }
      break;
    case 2: reply = 0x5A; next = 3; break;
    case 3: reply = 0x5D; next = c.command == 0x53 ? 19 : 4; break;
    case 4: c.frame_hi = byte; reply = 0x00; next = 5; break;
    case 5:
      c.frame_lo = byte;
      c.frame = static_cast<u16>((c.frame_hi << 8) | c.frame_lo);
      c.counter = 0;
      if (c.command == 0x52) {
        if (c.frame_hi > 3 || card_read_frame(slot, c.frame, c.buffer) != 0) std::memset(c.buffer, 0xFF, sizeof c.buffer);
        c.checksum = frame_checksum(c);
        next = 6;
      } else {
        next = 13;
      }
      reply = 0x00;
      break;
    case 6: reply = 0x5C; next = 7; break;
    case 7: reply = 0x5D; next = 8; break;
    case 8: reply = c.frame_hi; next = 9; break;
    case 9: c.counter = 0; reply = c.frame_lo; next = 10; break;
    case 10:
      if (c.counter < 0 || c.counter >= 128) c.counter = 0;  // only a damaged state gets here
      reply = c.buffer[c.counter++];
      next = c.counter >= 128 ? 11 : 10;
      break;
    case 11: reply = c.checksum; next = 12; break;
    case 12:
      ++sio_count.mc_read_done;
      card_read_summary_push(static_cast<u8>(slot), c.command, c.frame, c.checksum, static_cast<u8>(c.counter), c.buffer);
      reply = c.frame >= CARD_FRAMES ? 0xFF : 0x47;
      ack = false;
      break;
    case 13: c.buffer[0] = byte; c.counter = 1; reply = c.frame_lo; next = 14; break;
    case 14:
      if (c.counter < 1 || c.counter >= 128) c.counter = 1;
      c.buffer[c.counter++] = byte;
      reply = 0x00;
      next = c.counter >= 128 ? 15 : 14;
      break;
    case 15:
      if (c.frame >= CARD_FRAMES) {
        c.checksum = 0xFF;
      } else if (byte != frame_checksum(c)) {
        c.checksum = 0x4E;
      } else {
        card_write_frame(slot, c.frame, c.buffer);
        card_write_image(slot);
        c.checksum = 0x47;
      }
      reply = 0x00;
      next = 16;
      break;
    case 16: reply = 0x5C; next = 17; break;
    case 17: reply = 0x5D; next = 18; break;
    case 18: c.flag = 0x00; reply = c.checksum; ack = false; break;
    case 19: reply = 0x04; next = 20; break;
    case 20: reply = 0x00; next = 21; break;
    case 21: reply = 0x00; next = 22; break;
    case 22: reply = 0x80; ack = false; break;
    default: ack = false; break;
  }
  c.state = next;
  sio_port.rx_byte = reply;
  if (ack) sio_port.stat |= STAT_ACK;
  sio_port.stat |= 0x0007;
}

// ---- the formatted card ----

void card_format(u8* image) {
  std::memset(image, 0, CARD_IMAGE_BYTES);
  auto frame = [&](u32 n) { return image + n * CARD_FRAME_BYTES; };
  auto seal = [&](u8* f) {
    u8 x = 0;
    for (u32 i = 0; i < 127; ++i) x ^= f[i];
    f[127] = x;
  };
  frame(0)[0] = 'M';
  frame(0)[1] = 'C';
  seal(frame(0));
  for (u32 n = 1; n <= 15; ++n) {
    u8* f = frame(n);
    f[0] = 0xA0;
    f[8] = f[9] = 0xFF;
    seal(f);
  }
  for (u32 n = 16; n <= 35; ++n) {
    u8* f = frame(n);
    std::memset(f, 0xFF, 4);
    f[8] = f[9] = 0xFF;
    seal(f);
  }
  std::memcpy(frame(63), frame(0), CARD_FRAME_BYTES);
  std::memset(frame(64), 0xFF, CARD_IMAGE_BYTES - 64 * CARD_FRAME_BYTES);
}

// ---- files ----

static void copy_path(char* dst, const char* src) {
  std::snprintf(dst, CARD_PATH_CHARS, "%s", src ? src : "");
}

static bool replace_file(const char* path, const u8* data, std::string* error) {
  return atomic_write_file(path, data, CARD_IMAGE_BYTES, true, error);
}

void card_make_dirs(const char* path) {
  if (path == nullptr) return;
  std::string p(path, strnlen(path, CARD_PATH_CHARS - 1));
  auto sep = [](char ch) { return ch == '/' || ch == '\\'; };
  while (p.size() >= 2 && sep(p.back())) p.pop_back();
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  auto make = [](const std::string& d) { (void)mkdir(d.c_str(), 0777); };
  if (p.size() < 2) {
    if (!p.empty()) make(p);
    return;
  }
  if (sep(p[1])) make(p.substr(0, 1));
  if (p.size() > 2 && sep(p[2]) && p[1] != ':') make(p.substr(0, 2));
  for (size_t i = 3; i < p.size(); ++i)
    if (p[i] == '/') make(p.substr(0, i));
  make(p);
}

i32 card_create_file(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  std::vector<u8> image(CARD_IMAGE_BYTES);
  card_format(image.data());
  std::string error;
  if (!replace_file(path, image.data(), &error)) return -1;
  return 0;
}

// Reads a card file into `out` (CARD_IMAGE_BYTES): true only for a file of
// exactly that size. One byte more is asked for, so that a longer file (a
// dump with a header in front, say) is refused rather than cut to a card.
static bool read_card_file(const char* path, u8* out, std::string* why) {
  file_read_status opened = file_read_status::ok;
  std::FILE* f = file_open_stream(path, file_links::follow, k_file_any_size, &opened);
  if (f == nullptr) {
    struct stat st;
    if (why && opened == file_read_status::not_regular && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
      *why = std::string("cannot read ") + path + ": " + std::strerror(EISDIR);
    else if (why)
      *why = std::string("cannot open ") + path + ": " +
             (opened == file_read_status::cannot_open ? std::strerror(errno) : file_read_reason(opened, 0));
    return false;
  }
  std::vector<u8> buf(CARD_IMAGE_BYTES + 1);
  const size_t got = std::fread(buf.data(), 1, buf.size(), f);
  const int read_errno = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (read_errno != 0) {
    if (why) *why = std::string("cannot read ") + path + ": " + std::strerror(read_errno);
    return false;
  }
  if (got != CARD_IMAGE_BYTES) {
    struct stat st;
    const unsigned long long size =
        stat(path, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : got;
    if (why) *why = std::string(path) + " is " + std::to_string(size) + " bytes, not a 131,072-byte card image";
    return false;
  }
  std::memcpy(out, buf.data(), CARD_IMAGE_BYTES);
  return true;
}

// A formatted card starts with "MC"; the console formats anything else
// over (once the player agrees), which loses the file's bytes.
static bool formatted(const u8* image) { return image[0] == 'M' && image[1] == 'C'; }

// Notes the contents of the slot's file as read, to be kept when they are
// not a formatted card.
static void note_read(u32 slot) {
  const u8* image = card_slots[slot].image;
  s_no_copy_name[slot].clear();
  if (formatted(image))
    s_unformatted[slot].clear();
  else
    s_unformatted[slot].assign(image, image + CARD_IMAGE_BYTES);
}

// Before the first write over a file that held no formatted card: its bytes
// go to a new file beside it ("<card>.unformatted", or with ".1", ".2" ...
// when that name is taken; an existing copy is never replaced), as open to
// others as the card file is, and one line says where. A free name is looked
// for without writing. False (the card must not be written) when no copy
// could be made.
static bool keep_unformatted(u32 slot, std::string* error) {
  std::vector<u8>& bytes = s_unformatted[slot];
  if (bytes.empty()) return true;
  if (!s_no_copy_name[slot].empty()) {
    *error = s_no_copy_name[slot];
    return false;
  }
  const std::string base = std::string(card_slots[slot].path) + ".unformatted";
  for (int n = 0; n < 1000; ++n) {
    const std::string copy = n == 0 ? base : base + "." + std::to_string(n);
    struct stat st;
    if (lstat(copy.c_str(), &st) == 0) continue;
    bool exists = false;
    std::string why;
    if (atomic_write_new_file(copy, bytes.data(), bytes.size(), true, &exists, &why, card_slots[slot].path)) {
      std::fprintf(stderr, "memory card %u: %s held no formatted card; its contents are kept in %s before the first "
                   "write to it\n", slot + 1, card_slots[slot].path, copy.c_str());
      bytes.clear();
      bytes.shrink_to_fit();
      return true;
    }
    if (!exists) {
      *error = "cannot keep its unformatted contents before the first write: " + why;
      return false;
    }
    // Taken meanwhile: the next name.
  }
  s_no_copy_name[slot] =
      "cannot keep its unformatted contents before the first write: " + base + " and 999 more names are taken";
  *error = s_no_copy_name[slot];
  return false;
}

static void release_locks() {
  file_lock_release(&s_lock[0]);
  file_lock_release(&s_lock[1]);
}

// Takes the lock of the slot's file for this run. False (with one line) when
// another run has it, or the other slot of this run (whichever wrote last
// would win), or when the lock file's name is taken by something that is no
// lock file of the user's (a link, a folder, another user's file): the card
// stays out and nothing is written. A lock that cannot be had at all (a
// read-only folder, a file system without locks) does not keep the card out:
// `lockless` then gets the reason, for the line the caller prints once the
// card is in.
static bool lock_card(u32 slot, std::string* lockless) {
  card_slot& s = card_slots[slot];
  static bool release_at_exit = false;
  if (!release_at_exit) {
    release_at_exit = true;
    std::atexit(release_locks);
  }
  lockless->clear();
  long holder = 0;
  std::string error;
  const file_lock_result got = file_lock_try(&s_lock[slot], s.path, &holder, &error);
  if (got == FILE_LOCK_HELD) return true;
  if (got == FILE_LOCK_UNAVAILABLE) {
    *lockless = error;
    return true;
  }
  if (got == FILE_LOCK_REFUSED) {
    std::string folder, owner;
    if (file_lock_owner_must_remove(s.path, &folder, &owner))
      std::fprintf(stderr,
                   "memory card %u: the lock file %s; the folder %s is shared (it has the sticky bit), so only %s or an "
                   "administrator can remove that file; until then no run inserts this card: this run goes on without "
                   "it, and its files are left as they are\n",
                   slot + 1, error.c_str(), folder.c_str(), owner.c_str());
    else
      std::fprintf(stderr, "memory card %u: the lock file %s; the card is not inserted for this run, and its files "
                   "are left as they are\n", slot + 1, error.c_str());
    return false;
  }
  const std::string lock = file_lock_path(s.path);
  if (holder == static_cast<long>(getpid()))
    std::fprintf(stderr,
                 "memory card %u: %s is memory card %u of this run too (%s is held); the card is not inserted "
                 "twice\n",
                 slot + 1, s.path, 2 - slot, lock.c_str());
  else if (holder != 0)
    std::fprintf(stderr,
                 "memory card %u: %s is in use by another run (%s is held by process %ld); the card is not inserted for "
                 "this run, so that run's saves are kept\n",
                 slot + 1, s.path, lock.c_str(), holder);
  else
    std::fprintf(stderr,
                 "memory card %u: %s is in use by another run (%s is held); the card is not inserted for this run, so "
                 "that run's saves are kept\n",
                 slot + 1, s.path, lock.c_str());
  return false;
}

// The line of a card that is in without a lock.
static void say_lockless(u32 slot, const std::string& why) {
  if (why.empty() || !card_slots[slot].loaded) return;
  std::fprintf(stderr,
               "memory card %u: no lock can be had (%s); the card is inserted without one, so another run on %s is "
               "not kept off it\n",
               slot + 1, why.c_str(), card_slots[slot].path);
}

// Reads a complete file, or creates a formatted one when the file does not
// exist. A file that exists but is not exactly one card, or cannot be read,
// leaves the slot absent and the file untouched; one line says why. A card
// whose file cannot be created is absent too, and counts as not saved at the
// end of the run.
static void read_or_create(u32 slot) {
  card_slot& s = card_slots[slot];
  struct stat st;
  if (stat(s.path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
    std::string why;
    if (read_card_file(s.path, s.image, &why)) {
      s.loaded = 1;
      note_read(slot);
      return;
    }
    std::memset(s.image, 0, CARD_IMAGE_BYTES);
    std::fprintf(stderr, "memory card %u: %s; the card is not inserted for this run (the file is left as it is)\n",
                 slot + 1, why.c_str());
    return;
  }
  card_format(s.image);
  std::string error;
  if (replace_file(s.path, s.image, &error)) {
    s.loaded = 1;
    s_created_untouched[slot] = true;
  } else {
    s_unsaved_reason[slot] = error;
    std::fprintf(stderr, "memory card %u: %s; the card is not inserted for this run\n", slot + 1, error.c_str());
  }
}

// Opens one card: its lock first (the temporaries beside a card another run
// has may be that run's write in progress), then the file.
static void open_card(u32 slot) {
  card_slot& s = card_slots[slot];
  s.loaded = 0;
  s.dirty = 0;
  if (s.path[0] == '\0') return;
  std::string lockless;
  if (!lock_card(slot, &lockless)) return;
  // A run that ended while writing the card left its temporary beside it
  // (without the lock it may be another run's write in progress).
  if (lockless.empty()) atomic_file_sweep(s.path);
  read_or_create(slot);
  say_lockless(slot, lockless);
}

void card_init(const char* dir, const card_config* config) {
  release_locks();
  for (card_slot& s : card_slots) {
    std::memset(s.image, 0, sizeof s.image);
    s.path[0] = '\0';
    s.loaded = s.dirty = 0;
  }
  s_failing[0] = s_failing[1] = false;
  s_unsaved_reason[0].clear();
  s_unsaved_reason[1].clear();
  s_created_untouched[0] = s_created_untouched[1] = false;
  s_unformatted[0].clear();
  s_unformatted[1].clear();
  s_no_copy_name[0].clear();
  s_no_copy_name[1].clear();
  if (dir != nullptr && *dir != '\0') card_make_dirs(dir);
  for (u32 slot = 0; slot < 2; ++slot) {
    const char* configured = nullptr;
    if (config != nullptr) {
      const u32 enabled = slot == 0 ? config->card1_enabled : config->card2_enabled;
      if (!enabled) continue;
      configured = slot == 0 ? config->card1_path : config->card2_path;
    }
    if (configured != nullptr && *configured != '\0') {
      copy_path(card_slots[slot].path, configured);
    } else if (dir != nullptr && *dir != '\0') {
      std::snprintf(card_slots[slot].path, CARD_PATH_CHARS, "%s/card%u.mcd", dir, slot + 1);
    } else {
      continue;
    }
    open_card(slot);
  }
}

void card_init_default(const char* dir) {
  const card_config config = {nullptr, 1, nullptr, 1};
  card_init(dir, &config);
}

u32 card_loaded(u32 slot) { return slot_ok(slot) ? card_slots[slot].loaded : 0; }

i32 card_read_frame(u32 slot, u32 frame, u8 out[128]) {
  if (!slot_ok(slot) || frame >= CARD_FRAMES || !card_slots[slot].loaded || out == nullptr) return -1;
  std::memcpy(out, card_slots[slot].image + frame * CARD_FRAME_BYTES, CARD_FRAME_BYTES);
  return 0;
}

i32 card_write_frame(u32 slot, u32 frame, const u8 in[128]) {
  if (!slot_ok(slot) || frame >= CARD_FRAMES || !card_slots[slot].loaded || in == nullptr) return -1;
  std::memcpy(card_slots[slot].image + frame * CARD_FRAME_BYTES, in, CARD_FRAME_BYTES);
  card_slots[slot].dirty = 1;
  return 0;
}

void card_write_image(u32 slot) {
  if (!slot_ok(slot)) return;
  card_slot& s = card_slots[slot];
  // A card that was never read completely is never written.
  if (!s.dirty || !s.loaded || s.path[0] == '\0') return;
  std::string error;
  s_created_untouched[slot] = false;
  if (keep_unformatted(slot, &error) && replace_file(s.path, s.image, &error)) {
    s.dirty = 0;
    s_failing[slot] = false;
    s_unsaved_reason[slot].clear();
    return;
  }
  ++s_write_failures;
  s_unsaved_reason[slot] = error;
  if (!s_failing[slot]) {
    if (!s_no_copy_name[slot].empty())
      std::fprintf(stderr, "memory card %u: %s (the card stays in memory and is not written in this run; move one of "
                   "those files away for the next run)\n", slot + 1, error.c_str());
    else
      std::fprintf(stderr, "memory card %u: %s (the card stays in memory and is written again later)\n", slot + 1,
                   error.c_str());
    s_failing[slot] = true;
  }
}

void card_flush() {
  card_write_image(0);
  card_write_image(1);
}

u64 card_write_failures() { return s_write_failures; }

void card_remove_new_files() {
  for (u32 slot = 0; slot < 2; ++slot) {
    card_slot& s = card_slots[slot];
    if (!s_created_untouched[slot] || s.dirty || s.path[0] == '\0') continue;
    s_created_untouched[slot] = false;
    if (std::remove(s.path) == 0) s.loaded = 0;
  }
}

bool card_unsaved(u32 slot, std::string* reason, bool* never_inserted) {
  if (never_inserted != nullptr) *never_inserted = false;
  if (!slot_ok(slot)) return false;
  const card_slot& s = card_slots[slot];
  if (s.path[0] == '\0') return false;
  const bool lost_writes = s.loaded && s.dirty;
  const bool never_created = !s.loaded && !s_unsaved_reason[slot].empty();
  if (!lost_writes && !never_created) return false;
  if (reason) *reason = s_unsaved_reason[slot].empty() ? std::string("not written yet") : s_unsaved_reason[slot];
  if (never_inserted != nullptr) *never_inserted = never_created;
  return true;
}
bool card_write_failing(u32 slot) { return slot_ok(slot) && s_failing[slot]; }

i32 card_inspect_file(const char* path, card_file_info* out) {
  if (out == nullptr) return -1;
  *out = card_file_info{};
  out->total_blocks = 15;
  if (path == nullptr || *path == '\0') return 0;
  std::FILE* f = file_open_stream(path, file_links::follow, k_file_any_size);
  if (f == nullptr) return 0;
  out->exists = 1;
  std::vector<u8> buf(CARD_IMAGE_BYTES);
  const size_t got = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  out->bytes_read = static_cast<i64>(got);
  if (got == CARD_IMAGE_BYTES && buf[0] == 'M' && buf[1] == 'C') {
    out->valid = 1;
    for (u32 b = 1; b <= 15; ++b) {
      const bool used = (buf[b * CARD_FRAME_BYTES] & 0xF0) == 0x50;
      out->in_use[b - 1] = used ? 1 : 0;
      out->used_blocks += used ? 1 : 0;
    }
  }
  struct stat st;
  if (stat(path, &st) == 0) out->mtime = static_cast<i64>(st.st_mtime);
  return 0;
}

i32 card_status_get(u32 slot, const char** path, u8 magic[2], u32* loaded, u32* dirty) {
  if (!slot_ok(slot)) return -1;
  const card_slot& s = card_slots[slot];
  if (path) *path = s.path;
  if (magic) {
    magic[0] = s.image[0];
    magic[1] = s.image[1];
  }
  if (loaded) *loaded = s.loaded;
  if (dirty) *dirty = s.dirty;
  return 0;
}

u32 card_read_bytes(u32 slot, u32 offset, u32 len, u8* out) {
  if (!slot_ok(slot) || !card_slots[slot].loaded || offset > 0x1FFFFu || len == 0 || out == nullptr) return 0;
  const u32 n = len < CARD_IMAGE_BYTES - offset ? len : CARD_IMAGE_BYTES - offset;
  std::memcpy(out, card_slots[slot].image + offset, n);
  return n;
}

i32 card_image_replace(u32 slot, const u8* in) {
  if (!slot_ok(slot) || in == nullptr || card_slots[slot].path[0] == '\0') return -1;
  card_slot& s = card_slots[slot];
  std::memcpy(s.image, in, CARD_IMAGE_BYTES);
  s.loaded = 1;
  s.dirty = 1;
  card_write_image(slot);
  return 0;
}

i32 card_set_path(u32 slot, const char* path) {
  if (!slot_ok(slot)) return -1;
  card_slot& s = card_slots[slot];
  s_unsaved_reason[slot].clear();
  s_created_untouched[slot] = false;
  s_unformatted[slot].clear();
  s_no_copy_name[slot].clear();
  file_lock_release(&s_lock[slot]);
  if (path == nullptr || *path == '\0') {
    s.path[0] = '\0';
    s.loaded = s.dirty = 0;
    return 0;
  }
  copy_path(s.path, path);
  const std::string p(s.path);
  const size_t cut = p.find_last_of("/\\");
  if (cut != std::string::npos && cut != 0) card_make_dirs(p.substr(0, cut).c_str());
  return 0;
}

void card_reload() {
  for (u32 slot = 0; slot < 2; ++slot) {
    card_slot& s = card_slots[slot];
    s.loaded = s.dirty = 0;
    if (s.path[0] == '\0') continue;
    std::string lockless;
    if (file_lock_path(s.path) != s_lock[slot].path && !lock_card(slot, &lockless)) continue;
    // Read into a copy: a file that is not exactly one card leaves the image
    // as it was.
    std::vector<u8> buf(CARD_IMAGE_BYTES);
    if (read_card_file(s.path, buf.data(), nullptr)) {
      std::memcpy(s.image, buf.data(), CARD_IMAGE_BYTES);
      s.loaded = 1;
      note_read(slot);
    }
    say_lockless(slot, lockless);
  }
}

i32 card_relocate(const char* dir) {
  if (dir == nullptr || *dir == '\0') return -1;
  card_make_dirs(dir);
  for (u32 slot = 0; slot < 2; ++slot) {
    card_slot& s = card_slots[slot];
    // A card that was never read completely keeps its path and is not written.
    if (!s.loaded) continue;
    char moved[CARD_PATH_CHARS];
    std::snprintf(moved, sizeof moved, "%s/card%u.mcd", dir, slot + 1);
    // The card moves only to a file no other run has; it keeps its own file
    // (and lock) otherwise. Moved onto its own file, it keeps the lock it has.
    if (file_lock_path(moved) != s_lock[slot].path) {
      file_lock taken;
      long holder = 0;
      std::string error;
      const file_lock_result got = file_lock_try(&taken, moved, &holder, &error);
      if (got == FILE_LOCK_BUSY) {
        std::fprintf(stderr, "memory card %u: %s is in use by another run (%s is held); the card stays at %s\n",
                     slot + 1, moved, file_lock_path(moved).c_str(), s.path);
        continue;
      }
      if (got == FILE_LOCK_REFUSED) {
        std::fprintf(stderr, "memory card %u: the lock file %s; the card stays at %s\n", slot + 1, error.c_str(),
                     s.path);
        continue;
      }
      if (got == FILE_LOCK_UNAVAILABLE)
        std::fprintf(stderr,
                     "memory card %u: no lock can be had (%s); the card moves to %s without one, so another run on it "
                     "is not kept off it\n",
                     slot + 1, error.c_str(), moved);
      file_lock_release(&s_lock[slot]);
      s_lock[slot] = taken;
    }
    // The file it came from stays as it is.
    if (std::strcmp(s.path, moved) != 0) {
      s_unformatted[slot].clear();
      s_no_copy_name[slot].clear();
    }
    std::snprintf(s.path, CARD_PATH_CHARS, "%s", moved);
    s.dirty = 1;
    card_write_image(slot);
  }
  return 0;
}
