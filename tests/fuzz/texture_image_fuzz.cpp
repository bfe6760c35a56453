// Arbitrary bytes as a replacement image: the probe and the decode agree on
// what they accept, a decode gives exactly width x height RGBA pixels within
// the limits, and every refusal is one of the known messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "hdtex/hd_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<std::string> messages = {
      "texture image is empty",
      "texture image exceeds 64 MiB encoded limit",
      "malformed PNG texture image header",
      "malformed JPEG texture image header",
      "malformed WebP texture image header",
      "animated WebP texture images are unsupported",
      "texture image must be PNG, JPEG, or WebP",
      "texture image dimensions exceed 8192 pixels per side",
      "texture image exceeds decoded RGBA budget (maximum 64 MiB)",
      "malformed WebP texture image payload",
      "malformed PNG/JPEG texture image payload",
      "texture dimensions changed during decode",
      "texture image allocation failed",
  };
  // A small budget keeps each decode within the fuzzer's memory limit.
  const u64 budget = 4u << 20;
  texture_image_info info;
  std::string probe_error;
  const int probed = texture_image_probe(data, size, budget, &info, &probe_error);
  if (!probed && !messages.count(probe_error)) abort();
  texture_image img;
  std::string error;
  const int decoded = texture_image_decode_rgba(data, size, budget, &img, &error);
  if (!decoded) {
    if (!messages.count(error) || !img.pixels.empty()) abort();
    if (!probed && error != probe_error) abort();
    return 0;
  }
  if (!probed || img.width != info.width || img.height != info.height) abort();
  if (img.width < 1 || img.height < 1 || u64{img.width} * img.height * 4 > budget) abort();
  if (img.pixels.size() != std::size_t{img.width} * img.height * 4) abort();
  return 0;
}
