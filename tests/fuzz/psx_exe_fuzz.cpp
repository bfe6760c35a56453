// Arbitrary bytes as a PS-X EXE image: the parser either refuses with a
// reason or hands back a header and payload that pass the layout check, the
// payload exactly the file after the header and inside the RAM window; a
// text-size bound taken from the input then cuts it only as the header says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/psx_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::optional<psx_exe> exe = psx_exe_parse(data, size, error);
  if (!exe) {
    if (error.empty()) abort();
    return 0;
  }
  if (size < k_psx_exe_min_file_size) abort();
  if (exe->payload.size() != size - k_psx_exe_header_size) abort();
  if (std::memcmp(exe->header.data(), data, k_psx_exe_header_size) != 0) abort();
  if (std::memcmp(exe->payload.data(), data + k_psx_exe_header_size, exe->payload.size()) != 0) abort();
  const u32 payload = psx_exe_word(exe->header.data(), k_psx_exe_off_payload_size);
  if (payload != exe->payload.size()) abort();
  if (exe->guard_size > exe->payload.size()) abort();
  std::string layout;
  if (!psx_exe_check_layout(exe->header.data(), exe->payload, layout)) abort();
  // A bound from the input's last word: a passing cut leaves a payload no
  // longer than before, described by its header.
  u32 bound = 0;
  std::memcpy(&bound, data + size - 4, 4);
  const std::size_t before = exe->payload.size();
  std::string cut;
  if (psx_exe_check_text_size(&*exe, bound, cut)) {
    if (exe->payload.size() > before) abort();
    if (psx_exe_word(exe->header.data(), k_psx_exe_off_payload_size) != exe->payload.size()) abort();
  }
  return 0;
}
