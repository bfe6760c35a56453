// Replacing a file whole with system calls alone, for the writers that may
// run inside a fatal signal handler (the run report, the freeze dumps): the
// bytes go to a temporary beside the target, which is renamed over it; a
// failed write removes the temporary and leaves the target as it was.
#pragma once

#include <cstddef>

// `temp` names the temporary; `sync` flushes it to the device before the
// rename. Answers whether the target now holds the bytes.
bool raw_file_replace(const char* target, const char* temp, const char* data, std::size_t size, bool sync);
