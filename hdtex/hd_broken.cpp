/*
 * Counts each broken image key once and returns its log line, while the joined summary stops
 * growing past its length threshold.
 */
#include "hdtex/hd_broken.h"

std::string hd_broken_note(hd_broken_images* broken, u64 key, const std::string& reason, const std::string& path) {
  if (!broken->named.insert(key).second) return {};
  ++broken->count;
  const std::string text = "unreadable replacement image (" + reason + "): " + path;
  if (broken->kept.size() <= HD_BROKEN_KEPT) broken->kept += (broken->kept.empty() ? "" : "; ") + text;
  return "tarnwick: texture pack: " + text;
}
