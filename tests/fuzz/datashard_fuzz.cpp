// ".dss" data-shard files of arbitrary bytes: the reader, and on whatever it
// accepts, the bounds every later use relies on, and a byte-exact rewrite.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "native/datashard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  datashard_shard s;
  std::string why;
  if (!datashard_decode(data, size, &s, &why)) return 0;
  std::size_t rsum = 0, wsum = 0;
  for (const datashard_range& r : s.reads) {
    if (r.length == 0 || static_cast<uint64_t>(r.offset) + r.length > DATASHARD_SPACE) std::abort();
    rsum += r.length;
  }
  for (const datashard_range& r : s.writes) {
    if (r.length == 0 || static_cast<uint64_t>(r.offset) + r.length > DATASHARD_SPACE) std::abort();
    wsum += r.length;
  }
  if (rsum != s.read_data.size() || wsum != s.write_data.size()) std::abort();
  const std::vector<uint8_t> again = datashard_encode(s);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  return 0;
}
