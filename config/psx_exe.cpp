// PS-X EXE loader and checks: header against the main-RAM windows, payload
// and BSS placement, the optional guard record and the text-size bound.
#include "config/psx_exe.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/file_read.h"

// Largest file accepted: the header and a payload filling the RAM window.
static constexpr u64 k_max_file_size = u64(k_psx_exe_header_size) + k_psx_ram_window;

u32 psx_exe_word(const u8* header, u32 off) {
  return u32(header[off]) | u32(header[off + 1]) << 8 | u32(header[off + 2]) << 16 |
         u32(header[off + 3]) << 24;
}

// True when `addr` lies in the 8 MiB RAM window of KUSEG, KSEG0 or KSEG1.
static bool in_main_ram(u32 addr) {
  u32 seg = addr & 0xE0000000u;
  if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return false;
  return (addr & 0x1FFFFFFFu) < k_psx_ram_window;
}

// Message name of the segment of an address already known to be in main RAM.
static const char* segment_name(u32 addr) {
  switch (addr & 0xE0000000u) {
    case 0x80000000u: return "KSEG0";
    case 0xA0000000u: return "KSEG1";
    default: return "KUSEG";
  }
}

std::optional<psx_exe> psx_exe_load(const std::filesystem::path& path, std::string& error,
                                    psx_exe_fault* fault) {
  auto refuse = [&](psx_exe_fault kind, std::string why) -> std::optional<psx_exe> {
    error = std::move(why);
    if (fault != nullptr) *fault = kind;
    return std::nullopt;
  };
  struct stat st {};
  file_read_status why = file_read_status::ok;
  const int fd = file_open_regular(path, file_links::follow, k_max_file_size, &st, &why);
  if (fd < 0) {
    std::error_code ec;
    if (why == file_read_status::not_regular && std::filesystem::is_directory(path, ec))
      return refuse(psx_exe_fault::folder, fmt::format("Failed to open file: {}: it is a folder", path.string()));
    if (why == file_read_status::not_regular)
      return refuse(psx_exe_fault::not_regular,
                    fmt::format("Failed to open file: {}: it is not a regular file", path.string()));
    // Refused before any byte is read: no valid image is larger.
    if (why == file_read_status::too_large)
      return refuse(psx_exe_fault::too_large, fmt::format("File too large: {} bytes (maximum {} bytes)",
                                                          u64(st.st_size), k_max_file_size));
    return refuse(psx_exe_fault::cannot_open, fmt::format("Failed to open file: {}", path.string()));
  }
  std::string bytes;
  const file_read_status got = u64(st.st_size) < k_psx_exe_min_file_size ? file_read_status::ok
                                                                          : file_read_all(fd, st, &bytes);
  ::close(fd);
  if (u64(st.st_size) < k_psx_exe_min_file_size)
    return refuse(psx_exe_fault::too_small, fmt::format("File too small: {} bytes (minimum {} bytes)",
                                                        u64(st.st_size), k_psx_exe_min_file_size));
  if (got != file_read_status::ok) return refuse(psx_exe_fault::cannot_read, "Failed to read file");
  std::optional<psx_exe> exe = psx_exe_parse(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), error);
  if (fault != nullptr)
    *fault = exe ? psx_exe_fault::none
                 : std::memcmp(bytes.data(), "PS-X EXE", 8) != 0 ? psx_exe_fault::not_exe : psx_exe_fault::bad_image;
  return exe;
}

std::optional<psx_exe> psx_exe_parse(const u8* bytes, size_t size, std::string& error) {
  if (size < k_psx_exe_min_file_size) {
    error = fmt::format("Buffer too small: {} bytes (minimum {} bytes)", size, k_psx_exe_min_file_size);
    return std::nullopt;
  }
  psx_exe exe;
  std::memcpy(exe.header.data(), bytes, k_psx_exe_header_size);
  if (!psx_exe_check_header(exe.header.data(), error)) return std::nullopt;
  u32 payload_size = psx_exe_word(exe.header.data(), k_psx_exe_off_payload_size);
  u32 expected = k_psx_exe_header_size + payload_size;
  if (size != expected) {
    error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        expected, payload_size, size);
    return std::nullopt;
  }
  exe.payload.assign(bytes + k_psx_exe_header_size, bytes + k_psx_exe_header_size + payload_size);
  exe.guard_size = psx_exe_guard_size(exe.header.data(), payload_size);
  if (!psx_exe_check_layout(exe.header.data(), exe.payload, error)) return std::nullopt;
  return exe;
}

bool psx_exe_check_header(const u8* header, std::string& error) {
  if (std::memcmp(header, "PS-X EXE", 8) != 0) {
    // The bytes as text up to a zero byte; one that is not printable ASCII
    // is written as \xNN, so a file of garbage never reaches a terminal.
    std::string magic;
    for (u32 i = 0; i < 8 && header[i] != 0; ++i) {
      const u8 c = header[i];
      magic += (c >= 0x20 && c < 0x7F && c != '\\') ? std::string(1, char(c)) : fmt::format("\\x{:02X}", c);
    }
    error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'", magic);
    return false;
  }
  u32 load = psx_exe_word(header, k_psx_exe_off_load_address);
  u32 size = psx_exe_word(header, k_psx_exe_off_payload_size);
  u32 entry = psx_exe_word(header, k_psx_exe_off_entry_pc);
  if (!in_main_ram(load)) {
    error = fmt::format(
        "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
        "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
        load);
    return false;
  }
  if (size == 0) {
    error = "Invalid file size: 0 bytes";
    return false;
  }
  if (size > k_psx_ram_window) {
    error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
    return false;
  }
  u32 end = load + size;
  if ((load & 0x7FFFFFu) + size > k_psx_ram_window) {
    error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, end,
                        (load & 0xE0000000u) + k_psx_ram_window);
    return false;
  }
  if (!in_main_ram(entry)) {
    error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
    return false;
  }
  if ((entry & 0xE0000000u) != (load & 0xE0000000u)) {
    error = fmt::format(
        "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; an "
        "image has one link segment",
        entry, segment_name(entry), load, segment_name(load));
    return false;
  }
  if (entry < load || entry >= end) {
    error = fmt::format(
        "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may "
        "indicate overlay-based loading.",
        entry, load, end);
  }
  return true;
}

bool psx_exe_check_layout(const u8* header, const std::vector<u8>& payload, std::string& error) {
  if (!psx_exe_check_header(header, error)) return false;
  u32 load = psx_exe_word(header, k_psx_exe_off_load_address);
  u32 size = psx_exe_word(header, k_psx_exe_off_payload_size);
  if (payload.size() != size) {
    error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, payload.size());
    return false;
  }
  u32 bss_start = psx_exe_word(header, k_psx_exe_off_bss_start);
  u32 bss_size = psx_exe_word(header, k_psx_exe_off_bss_size);
  if (bss_size == 0) return true;
  u32 bss_phys = bss_start & 0x1FFFFFFFu;
  u32 load_phys = load & 0x1FFFFFFFu;
  u32 code_end_phys = (load + size) & 0x1FFFFFFFu;
  if (bss_phys >= code_end_phys) return true;
  if (bss_phys < load_phys) {
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                        bss_start, bss_start + bss_size, load, load + size);
    return false;
  }
  // The BSS starts inside the payload: the whole payload tail from there on
  // must already be zero, whatever the BSS's own end.
  for (size_t i = bss_phys - load_phys; i < payload.size(); ++i) {
    if (payload[i] != 0) {
      error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                          bss_start, bss_start + bss_size, load, load + size);
      return false;
    }
  }
  return true;
}

u32 psx_exe_guard_size(const u8* header, u32 payload_size) {
  if (std::memcmp(header + k_psx_exe_off_guard_magic, "TRNWGRD1", 8) != 0) return 0;
  u32 g = psx_exe_word(header, k_psx_exe_off_guard_size);
  if (g == 0 || g > 4096 || g % 4 != 0) return 0;
  if (payload_size < g + 4) return 0;
  return g;
}

bool psx_exe_check_text_size(psx_exe* exe, u32 text_size, std::string& error) {
  u8* header = exe->header.data();
  u32 load = psx_exe_word(header, k_psx_exe_off_load_address);
  u32 entry = psx_exe_word(header, k_psx_exe_off_entry_pc);
  u32 size = psx_exe_word(header, k_psx_exe_off_payload_size);
  if (text_size == 0) {
    error = "game.text_size must be nonzero";
    return false;
  }
  if (text_size % 4 != 0) {
    error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
    return false;
  }
  if (u64(load & 0x1FFFFFFFu) + text_size > k_psx_ram_window) {
    error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
    return false;
  }
  u64 bound_end = u64(load) + std::min(text_size, size);
  if (entry < load || entry >= bound_end) {
    error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
    return false;
  }
  if (text_size > size) {
    if (text_size == ((size + 0xFFFu) & ~0xFFFu)) return true;
    error = fmt::format(
        "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded "
        "reservation",
        text_size, size);
    return false;
  }
  if (text_size == size) return true;
  if (text_size % 4096 != 0) {
    error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
    return false;
  }
  if (exe->payload.size() != size) {
    error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                        exe->payload.size(), size);
    return false;
  }
  header[k_psx_exe_off_payload_size] = u8(text_size);
  header[k_psx_exe_off_payload_size + 1] = u8(text_size >> 8);
  header[k_psx_exe_off_payload_size + 2] = u8(text_size >> 16);
  header[k_psx_exe_off_payload_size + 3] = u8(text_size >> 24);
  exe->payload.resize(text_size);
  exe->guard_size = 0;
  return true;
}
