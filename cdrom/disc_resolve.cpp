// Which file a user's disc path mounts: a cue sheet beside a bare image is
// preferred (CD audio needs it), an unusable sheet falls back to a bare image.
#include <filesystem>
#include <system_error>

#include "cdrom/cue_sheet.h"

namespace fs = std::filesystem;

// Turns the disc path a user gave into what to mount, where the data track lives and a notice to
// show. disc_resolve_image_path seeds the result with the absolute given path, then lets
// resolve_cue or resolve_image change it in place, chosen by extension. Both lean on the cue
// parser and on paths_same_file, and both leave the seeded paths alone when they find nothing
// better. File system queries use the error_code overloads, so a missing or unreadable folder ends
// a search instead of throwing.
static std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

static bool is_image_extension(const fs::path& p) {
  std::string e = lower(p.extension().string());
  return e == ".bin" || e == ".img" || e == ".iso" || e == ".car";
}

static bool is_file(const fs::path& p) {
  std::error_code ec;
  // Anything that exists and is not a directory counts, so this is wider than a test for a regular
  // file.
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

bool disc_path_has_extension(const std::string& path, const std::string& extension) {
  return lower(fs::path(path).extension().string()) == lower(extension);
}

std::string path_make_absolute(const std::string& path) {
  fs::path p(path);
  // An empty path comes back empty rather than being joined to the current directory.
  if (path.empty() || p.is_absolute()) return path;
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? path : a.string();
}

std::string path_file_name(const std::string& path) { return fs::path(path).filename().string(); }

bool paths_same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  // When both files exist the file system decides, so a link or another spelling of one file
  // matches. Otherwise the texts are compared after normalising: "a/./b.bin" equals "a/b.bin" even
  // if neither exists.
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    bool same = fs::equivalent(a, b, ec);
    if (!ec && same) return true;
  }
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

bool cue_sheet_references_image(const std::string& image, const std::string& cue_path) {
  cue_sheet s = cue_parse(cue_path);
  // A sheet with an unusable file counts as not referencing the image, which keeps resolve_image
  // from swapping a bare image for a sheet that cannot be mounted.
  if (!cue_sheet_all_files_usable(s)) return false;
  for (const cue_file& f : s.files)
    if (paths_same_file(f.resolved_path, image)) return true;
  return false;
}

static std::string first_data_path(const cue_sheet& s, const std::string& fallback) {
  const std::string data = cue_sheet_data_file_path(s);
  return data.empty() ? fallback : data;
}

std::string disc_data_file(const std::string& path, disc_data_file_fault* fault) {
  *fault = disc_data_file_fault::none;
  if (!disc_path_has_extension(path, ".cue")) return path;
  const cue_sheet s = cue_parse(path);
  const std::string data = cue_sheet_data_file_path(s);
  // An empty result carries its reason in *fault: the sheet parsed but has no data file, or it did
  // not parse.
  if (data.empty()) *fault = s.ok ? disc_data_file_fault::no_file : disc_data_file_fault::sheet_unreadable;
  return data;
}

// A bare image to mount instead of an unusable sheet; empty when none.
static std::string cue_fallback_image(const cue_sheet& s, const fs::path& sheet) {
  std::size_t first = cue_sheet_first_data_file(s);
  // The index may lie past the end of the list, so it is tested before use. The candidates then
  // get weaker step by step: any existing binary file of the sheet, an image with the sheet's
  // name, and last a scan of the folder.
  if (first < s.files.size() && s.files[first].binary && s.files[first].exists) return s.files[first].resolved_path;
  for (const cue_file& f : s.files)
    if (f.binary && f.exists) return f.resolved_path;
  // These spellings are lower case, so on a case-sensitive file system "GAME.BIN" is missed here
  // and found by the folder scan below, which ignores the case of the extension.
  for (const char* ext : {".bin", ".img", ".iso", ".car"}) {
    fs::path p = sheet;
    p.replace_extension(ext);
    if (is_file(p)) return p.string();
  }
  std::error_code ec;
  fs::path folder = sheet.parent_path();
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    fs::path e = it->path();
    if (e.stem() == sheet.stem() && is_image_extension(e) && is_file(e)) return e.string();
  }
  return {};
}

static std::string sheet_notice(const cue_sheet& s, const std::string& name) {
  std::string head = "The cue sheet \"" + name + "\"";
  // Checked first because the later answers depend on a sheet that was parsed.
  if (!s.ok) return head + " could not be read.";
  if (cue_sheet_has_non_binary(s))
    return head +
           " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
           "cannot be mounted.";
  if (s.files.empty()) return head + " names no FILE.";
  std::string t = head + " references files that are not next to it: ";
  bool first = true;
  for (const cue_file& f : s.files) {
    if (f.exists) continue;
    if (!first) t += ", ";
    t += "\"" + f.name + "\"";
    first = false;
  }
  return t + ".";
}

static void resolve_cue(disc_resolution* r) {
  cue_sheet s = cue_parse(r->given_path);
  if (cue_sheet_all_files_usable(s)) {
    r->mount_is_cue = 1;
    r->data_file_path = first_data_path(s, r->given_path);
    return;
  }
  // The seeded mount_path still names the sheet here; it is replaced only when a bare image turns
  // up. With no fallback the sheet stays as the path and the notice tells why it is unusable.
  std::string fb = cue_fallback_image(s, r->given_path);
  if (!fb.empty()) {
    r->mount_path = path_make_absolute(fb);
    r->data_file_path = r->mount_path;
    r->fell_back = 1;
    r->notice = "The cue sheet \"" + path_file_name(r->given_path) +
                "\" does not resolve to a usable BINARY payload; falling back to \"" +
                path_file_name(r->mount_path) + "\". CD audio tracks described by the cue will not be available.";
    return;
  }
  r->notice = sheet_notice(s, path_file_name(r->given_path));
}

static void resolve_image(disc_resolution* r) {
  fs::path same_stem = r->given_path;
  same_stem.replace_extension(".cue");
  std::string candidate;
  // The sheet with the image's own name is tried before the folder is listed, so it wins over any
  // other sheet that references the same image.
  if (is_file(same_stem) && cue_sheet_references_image(r->given_path, same_stem.string())) {
    candidate = same_stem.string();
  } else {
    std::error_code ec;
    fs::directory_iterator it(fs::path(r->given_path).parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      fs::path e = it->path();
      if (lower(e.extension().string()) != ".cue") continue;
      // This sheet was already tried above, so it is not parsed a second time.
      if (paths_same_file(e.string(), same_stem.string())) continue;
      if (cue_sheet_references_image(r->given_path, e.string())) {
        candidate = e.string();
        // The first match in directory order wins, and that order is unspecified.
        break;
      }
    }
  }
  if (candidate.empty()) return;
  cue_sheet s = cue_parse(candidate);
  r->mount_path = path_make_absolute(candidate);
  r->data_file_path = first_data_path(s, r->given_path);
  r->mount_is_cue = 1;
  r->cue_substituted = 1;
  // A sheet with a single track is still substituted, but without a notice.
  if (s.tracks.size() > 1)
    r->notice = "Mounting \"" + path_file_name(r->mount_path) + "\" instead of \"" +
                path_file_name(r->given_path) + "\" so the disc's " + std::to_string(s.tracks.size()) +
                " tracks (including CD audio) are available.";
}

disc_resolution disc_resolve_image_path(const std::string& path) {
  disc_resolution r;
  // Made absolute before resolving because the folder scans use parent_path, which is empty for a
  // plain "game.bin" and could not be listed.
  r.given_path = path_make_absolute(path);
  r.mount_path = r.given_path;
  r.data_file_path = r.given_path;
  if (path.empty() || disc_path_has_extension(path, ".chd")) return r;
  if (disc_path_has_extension(path, ".cue")) {
    resolve_cue(&r);
  } else if (is_image_extension(fs::path(path))) {
    resolve_image(&r);
  }
  return r;
}
