// The cue sheet reader and the lookup of its member files.
#include "cdrom/cue_sheet.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "cdrom/disc_bytes.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

static bool same_letters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (disc_upper_char(a[i]) != disc_upper_char(b[i])) return false;
  return true;
}

// The whitespace-separated word at or after `pos`; `pos` moves past it.
static std::string next_word(const std::string& s, std::size_t* pos) {
  std::size_t i = *pos;
  while (i < s.size() && is_blank(s[i])) ++i;
  std::size_t b = i;
  while (i < s.size() && !is_blank(s[i])) ++i;
  *pos = i;
  return s.substr(b, i - b);
}

// Frames of mm:ss:ff; false for negative fields or a value past 31 bits.
static bool msf_frames(int mm, int ss, int ff, u32* out) {
  if (mm < 0 || ss < 0 || ff < 0) return false;
  i64 v = static_cast<i64>(mm) * 4500 + static_cast<i64>(ss) * 75 + ff;
  if (v > 0x7FFFFFFF) return false;
  *out = static_cast<u32>(v);
  return true;
}

// The line opens with the keyword FILE (after blanks) as a word of its own;
// `rest` is the offset just after it. A CDTEXTFILE line is not a FILE line.
static bool file_keyword(const std::string& up, std::size_t* rest) {
  std::size_t i = 0;
  while (i < up.size() && is_blank(up[i])) ++i;
  if (up.compare(i, 4, "FILE") != 0) return false;
  i += 4;
  if (i < up.size() && !is_blank(up[i]) && up[i] != '"') return false;
  *rest = i;
  return true;
}

struct cue_pending {
  int number = -1;
  u8 audio = 0;
  u32 sector_size = 0;
  u32 index00 = 0;
  u32 has_index00 = 0;
  u32 pregap = 0;
  int last_number = -1;  // last track that received INDEX 01
};

// Adds the file a FILE line names; false when it names none. The name is
// quoted only when a quote opens it: in `FILE game.bin "BINARY"` the name is
// game.bin and the quoted word is its type.
static bool parse_file_line(cue_sheet* sheet, const std::string& folder, const std::string& line,
                            std::size_t rest) {
  std::string name;
  std::size_t after = rest;
  while (after < line.size() && is_blank(line[after])) ++after;
  if (after < line.size() && line[after] == '"') {
    const std::size_t e = line.find('"', after + 1);
    if (e == std::string::npos) return false;
    name = line.substr(after + 1, e - after - 1);
    after = e + 1;
  } else {
    name = next_word(line, &after);
  }
  if (name.empty()) return false;
  std::string type = next_word(line, &after);
  // A type written in quotes is the same type.
  if (type.size() >= 2 && type.front() == '"' && type.back() == '"') type = type.substr(1, type.size() - 2);
  cue_file f;
  f.name = name;
  f.resolved_path = cue_resolve_file_path(folder, name);
  f.binary = disc_upper(type) == "BINARY";
  std::error_code ec;
  f.exists = fs::exists(f.resolved_path, ec) && !fs::is_directory(f.resolved_path, ec);
  sheet->files.push_back(f);
  return true;
}

// Blank lines and the cue-sheet commands that carry nothing a disc image
// needs (titles, performers, flags, catalogue and ISRC codes, comments).
static bool silent_line(const std::string& up) {
  std::size_t at = 0;
  const std::string word = next_word(up, &at);
  if (word.empty()) return true;
  static const char* const commands[] = {"REM",      "CATALOG",   "CDTEXTFILE", "PERFORMER", "SONGWRITER",
                                         "TITLE",    "FLAGS",     "ISRC",       "ARRANGER",  "COMPOSER",
                                         "MESSAGE",  "DISC_ID",   "GENRE",      "TOC_INFO1", "TOC_INFO2",
                                         "UPC_EAN",  "SIZE_INFO", "LANGUAGE"};
  for (const char* c : commands)
    if (word == c) return true;
  return false;
}

// Reads one line into the sheet; false when none of the forms took it.
static bool parse_line(cue_sheet* sheet, const std::string& folder, const std::string& line,
                       cue_pending* p) {
  std::string up = disc_upper(line);
  std::size_t rest = 0;
  if (file_keyword(up, &rest)) {
    const bool added = parse_file_line(sheet, folder, line, rest);
    *p = cue_pending{};
    return added;
  }
  int n = 0, mm = 0, ss = 0, ff = 0;
  char type[32] = {};
  if (std::sscanf(up.c_str(), " TRACK %d %31s", &n, type) == 2) {
    std::string t = type;
    p->number = n;
    p->audio = t.find("AUDIO") != std::string::npos;
    p->sector_size = 0;
    if (p->audio) {
      p->sector_size = 2352;
    } else {
      std::size_t slash = t.find('/');
      if (slash != std::string::npos) {
        std::string num = t.substr(slash + 1);
        if (num == "2048" || num == "2336" || num == "2352") p->sector_size = static_cast<u32>(std::stoul(num));
      }
    }
    p->index00 = 0;
    p->has_index00 = 0;
    p->pregap = 0;
    p->last_number = -1;
    return true;
  }
  u32 frames = 0;
  if (std::sscanf(up.c_str(), " PREGAP %d:%d:%d", &mm, &ss, &ff) == 3) {
    if (p->number != -1 && msf_frames(mm, ss, ff, &frames)) p->pregap = frames;
    return true;
  }
  if (std::sscanf(up.c_str(), " POSTGAP %d:%d:%d", &mm, &ss, &ff) == 3) {
    if (p->last_number != -1 && !sheet->tracks.empty() && sheet->tracks.back().number == p->last_number &&
        msf_frames(mm, ss, ff, &frames))
      sheet->tracks.back().postgap = frames;
    return true;
  }
  int idx = 0;
  if (std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &idx, &mm, &ss, &ff) == 4) {
    if (p->number <= 0 || sheet->files.empty() || !msf_frames(mm, ss, ff, &frames)) return true;
    if (idx == 0) {
      p->index00 = frames;
      p->has_index00 = 1;
    } else if (idx == 1) {
      cue_track t;
      t.number = p->number;
      t.audio = p->audio;
      t.file_index = sheet->files.size() - 1;
      t.index01 = frames;
      t.index00 = p->index00;
      t.has_index00 = p->has_index00;
      t.pregap = p->pregap;
      t.sector_size = p->sector_size;
      sheet->tracks.push_back(t);
      p->last_number = p->number;
      p->number = -1;
    }
    return true;
  }
  return silent_line(up);
}

constexpr std::uint64_t k_cue_sheet_max_bytes = 1u << 20;

cue_sheet cue_parse(const std::string& path) {
  cue_sheet sheet;
  // A sheet is text of a few lines: one past 1 MiB is no sheet, and a FIFO
  // or a folder of that name is refused before anything waits on it.
  std::string text;
  if (file_read_capped(path, file_links::follow, k_cue_sheet_max_bytes, &text) != file_read_status::ok) return sheet;
  std::istringstream in(text);
  sheet.ok = 1;
  std::string folder = fs::path(path).parent_path().string();
  cue_pending p;
  std::string line;
  u32 number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!parse_line(&sheet, folder, line, &p)) sheet.ignored.push_back({number, line});
  }
  return sheet;
}

bool cue_sheet_all_files_usable(const cue_sheet& sheet) {
  if (!sheet.ok || sheet.files.empty()) return false;
  for (const cue_file& f : sheet.files)
    if (!f.binary || !f.exists) return false;
  return true;
}

bool cue_sheet_has_non_binary(const cue_sheet& sheet) {
  for (const cue_file& f : sheet.files)
    if (!f.binary) return true;
  return false;
}

std::size_t cue_sheet_first_data_file(const cue_sheet& sheet) {
  for (const cue_track& t : sheet.tracks)
    if (!t.audio && t.file_index < sheet.files.size()) return static_cast<std::size_t>(t.file_index);
  return 0;
}

std::string cue_sheet_data_file_path(const cue_sheet& sheet) {
  const std::size_t i = cue_sheet_first_data_file(sheet);
  return i < sheet.files.size() ? sheet.files[i].resolved_path : std::string();
}

std::string cue_resolve_file_path(const std::string& sheet_folder, const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  fs::path p(n);
  fs::path joined = p.is_absolute() ? p : fs::path(sheet_folder) / p;
  std::error_code ec;
  if (fs::exists(joined, ec)) return joined.string();
  fs::path parent = joined.parent_path();
  if (parent.empty()) parent = ".";
  if (!fs::is_directory(parent, ec)) return joined.string();
  std::string wanted = joined.filename().string();
  fs::directory_iterator it(parent, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    fs::path entry = it->path();
    if (same_letters(entry.filename().string(), wanted)) {
      return (joined.parent_path().empty() ? entry.filename() : joined.parent_path() / entry.filename())
          .string();
    }
  }
  return joined.string();
}
