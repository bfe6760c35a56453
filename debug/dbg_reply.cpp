// The reply of the debug request being run (see debug/dbg_reply.h).
#include "debug/dbg_reply.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/json_escape.h"

// Collects the reply text of one handler run in a single static buffer that is reused from run to
// run. Formatted lines and error replies all end in one append step, which checks the running
// flag, grows the buffer and keeps the text terminated. Beginning a run resets the length but
// keeps the memory, and ending it leaves the text readable until it is taken or the next run
// begins.
static constexpr std::size_t k_start_capacity = 64u * 1024u;
static constexpr std::size_t k_max_capacity = 64u * 1024u * 1024u;

static char* s_data = nullptr;
static std::size_t s_capacity = 0;
static std::size_t s_length = 0;
static bool s_running = false;

static void append_bytes(const char* text, std::size_t n) {
  if (!s_running) return;
  // The two extra bytes are the line feed and the terminator: an empty buffer taking "abc" needs
  // 5, while the length grows by 4, so the next line overwrites the terminator.
  const std::size_t needed = s_length + n + 2;
  if (needed > s_capacity) {
    std::size_t grown = s_capacity != 0 ? s_capacity : k_start_capacity;
    while (grown < needed && grown <= k_max_capacity) grown *= 2;
    if (grown > k_max_capacity) return;
    char* bigger = static_cast<char*>(std::realloc(s_data, grown));
    if (bigger == nullptr) return;
    s_data = bigger;
    s_capacity = grown;
  }
  std::memcpy(s_data + s_length, text, n);
  s_data[s_length + n] = '\n';
  s_data[s_length + n + 1] = '\0';
  s_length += n + 1;
}

void dbg_reply_append(const char* text) {
  if (text != nullptr) append_bytes(text, std::strlen(text));
}

void dbg_reply_printf(const char* format, ...) {
  if (!s_running) return;
  char local[64 * 1024];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(local, sizeof local, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof local) {
    append_bytes(local, static_cast<std::size_t>(n));
    return;
  }
  char* heap = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (heap == nullptr) return;
  // The first vsnprintf consumed the argument list, so it has to be started again for the second
  // pass. Text of 65535 characters still fits the local buffer; 65536 takes this path.
  va_start(ap, format);
  std::vsnprintf(heap, static_cast<std::size_t>(n) + 1, format, ap);
  va_end(ap);
  append_bytes(heap, static_cast<std::size_t>(n));
  std::free(heap);
}

std::string dbg_json_escape(const char* text) { return json_escape(text, json_escape_style{}); }

void dbg_reply_error(i32 id, const char* message) {
  dbg_reply_printf("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, dbg_json_escape(message).c_str());
}

void dbg_reply_begin() {
  s_length = 0;
  if (s_data != nullptr) s_data[0] = '\0';
  s_running = true;
}

void dbg_reply_end() { s_running = false; }

const char* dbg_reply_data(std::size_t* length) {
  *length = s_length;
  return s_data != nullptr ? s_data : "";
}

void dbg_reply_take(std::string* out) {
  // The length is passed explicitly and is 0 as long as nothing has been allocated.
  out->assign(s_data != nullptr ? s_data : "", s_length);
  s_length = 0;
}
