// PS-X EXE images: the loader and its checks.
//
// An image is a 2048-byte header followed by the payload that the console
// loads at the load address; the file is exactly 2048 + payload size bytes and
// at least 2052. Header words are little-endian:
//
//   0x000  8 bytes  magic "PS-X EXE"
//   0x010  u32      entry pc
//   0x018  u32      load address
//   0x01C  u32      payload size (without the header)
//   0x028  u32      BSS start
//   0x02C  u32      BSS size
//   0x7E0  8 bytes  guard record magic "TRNWGRD1"
//   0x7E8  u32      guard size in bytes
//
// Every operation that can fail takes a caller-owned error text as its last
// argument: a failing check replaces it with the reason, passing checks leave
// it alone (except the header check's entry-point warning). Nothing throws.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

inline constexpr u32 k_psx_exe_header_size = 2048;
// Header plus one instruction.
inline constexpr u32 k_psx_exe_min_file_size = 2052;
// The main-RAM window, whatever RAM size is active.
inline constexpr u32 k_psx_ram_window = 0x800000;

// Header offsets.
inline constexpr u32 k_psx_exe_off_entry_pc = 0x010;
inline constexpr u32 k_psx_exe_off_load_address = 0x018;
inline constexpr u32 k_psx_exe_off_payload_size = 0x01C;
inline constexpr u32 k_psx_exe_off_bss_start = 0x028;
inline constexpr u32 k_psx_exe_off_bss_size = 0x02C;
inline constexpr u32 k_psx_exe_off_stack_default = 0x038;
inline constexpr u32 k_psx_exe_off_guard_magic = 0x7E0;
inline constexpr u32 k_psx_exe_off_guard_size = 0x7E8;

struct psx_exe {
  std::array<u8, k_psx_exe_header_size> header{};  // the file's first 2048 bytes
  std::vector<u8> payload;  // exactly payload-size bytes, the file from offset 2048
  u32 guard_size = 0;       // accepted guard size from the guard record, else 0
};

// Little-endian u32 at `off` of a header.
u32 psx_exe_word(const u8* header, u32 off);

// What kind of fault refused a file: a caller that words its own message
// (the game configuration) tells a folder from a short file from one that
// is no executable at all without parsing the reason.
enum class psx_exe_fault {
  none,
  cannot_open,  // missing or unreadable
  folder,
  not_regular,  // a FIFO, a device, a socket
  too_small,
  too_large,
  cannot_read,
  not_exe,      // no "PS-X EXE" magic
  bad_image,    // a header, size or layout check failed
};

// Reads the file and parses it. The file is opened without blocking and
// checked as a regular file on its descriptor (a FIFO or a folder is
// refused at once), and a file above header + 8 MiB is refused before
// anything is read. Failure: absent, reason in `error`, its kind in *fault
// when given.
std::optional<psx_exe> psx_exe_load(const std::filesystem::path& path, std::string& error,
                                    psx_exe_fault* fault = nullptr);

// Checks and splits an in-memory image.
std::optional<psx_exe> psx_exe_parse(const u8* bytes, size_t size, std::string& error);

// Magic, load address, payload size, load region, entry pc. An entry pc
// outside the loaded range passes with a warning written to `error`.
bool psx_exe_check_header(const u8* header, std::string& error);

// The header check, then payload length and BSS placement.
bool psx_exe_check_layout(const u8* header, const std::vector<u8>& payload, std::string& error);

// The guard size the guard record declares when it is acceptable for a
// payload of `payload_size` bytes, else 0.
u32 psx_exe_guard_size(const u8* header, u32 payload_size);

// Applies a game.text_size bound; a smaller page-aligned bound cuts the
// payload, rewrites the header's payload size and clears the guard size.
bool psx_exe_check_text_size(psx_exe* exe, u32 text_size, std::string& error);
