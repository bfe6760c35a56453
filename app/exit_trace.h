// The exit trace: a small JSON file written when the guest run returns, with
// the final pc, ra and sp, the tail of the function-entry trace and the
// words around the final stack pointer.
#pragma once

#include <string>

#include "core/types.h"

struct cpu_state;

// The word at a guest address as the stack dump shows it: read straight from
// RAM (through its mirrors) or the scratchpad, never through the bus's I/O
// path; any other address reads 0.
u32 exit_trace_stack_word(u32 address);

// The whole file text for ctx and the function-trace state as it stands.
std::string exit_trace_text(const cpu_state* ctx);

// Writes the text to `path` through the atomic writer; false (nothing
// written, the old file kept) when it cannot be written.
bool exit_trace_write(const cpu_state* ctx, const std::string& path);
