// The reply of the debug request being run: every line a handler appends,
// in order, each ended by a line feed.
//
// Lines are kept only while a handler runs (between `dbg_reply_begin` and
// `dbg_reply_end`); outside a run they are dropped. The buffer starts at
// 64 KiB and doubles as needed up to 64 MiB; a line that would pass that, or
// whose memory cannot be had, is dropped whole and the lines before it stay.
// Only the emulation thread touches it.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

// Appends one finished text as a reply line.
void dbg_reply_append(const char* text);
// Formats one reply line and appends it; a failed format appends nothing.
void dbg_reply_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The failure reply {"id":N,"ok":false,"error":"..."}; `message` is escaped.
void dbg_reply_error(i32 id, const char* message);

// Starts a handler run: the reply is emptied and appends are kept.
void dbg_reply_begin();
// Ends it: later appends are dropped until the next run.
void dbg_reply_end();
// The reply's bytes; `dbg_reply_take` moves them out and empties it.
const char* dbg_reply_data(std::size_t* length);
void dbg_reply_take(std::string* out);

// `text` as a JSON string body: quotes, backslashes and control bytes
// escaped.
std::string dbg_json_escape(const char* text);
