// Stand-in for the diagnostics module's reports, replaced by that module.
// The last-run report holds only the reason and the detail value.
#include "diag/reports.h"

#include <cstdio>
#include <string>

#include "platform/atomic_file.h"

// Reason text as a JSON string body (quotes, backslashes and control
// characters escaped).
static std::string json_escape(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void write_last_run_report(const char* reason, int detail) {
  std::string text = "{\"reason\": \"" + json_escape(reason ? reason : "(none)") +
                     "\", \"detail\": " + std::to_string(detail) + "}\n";
  atomic_write_file("psx_last_run_report.json", text.data(), text.size(), false, nullptr);
}
