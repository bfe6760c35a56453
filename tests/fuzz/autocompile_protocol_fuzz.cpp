// The overlay compiler's output of arbitrary bytes, fed in pieces whose
// sizes the first byte chooses: the reader's invariants (no kept line or
// published path over its limit, the tail within 8,192 bytes) and the
// result-line and tail parsers on the same bytes.
#include <cstdint>
#include <cstdlib>

#include "native/ovl_autocompile_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1;
  ovl_line_reader r;
  for (std::size_t at = 0; at < n; at += piece) r.feed(text + at, n - at < piece ? n - at : piece);
  r.finish();
  if (r.tail.size() > OVL_TAIL_CAP || !r.line.empty()) std::abort();
  for (const std::string& p : r.published)
    if (p.empty() || p.size() > OVL_PUBLISH_PATH_CAP) std::abort();
  ovl_shard_result res;
  (void)ovl_result_line_parse(text, n, &res);
  (void)ovl_result_tail_parse(r.tail, &res);
  return 0;
}
