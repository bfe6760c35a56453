// A stand-in for the primitive batches in the OpenGL tests: every flush and
// replay the code under test asks for is recorded in order, untextured
// flushes as their reason id, textured ones as 100000 + id, line-batch ones
// as 200000 + id and a deferred-queue replay as -1.
#pragma once

#include <vector>

#include "gl/draw/gl_batch_link.h"

namespace tw_test {

inline std::vector<i32> batch_calls;

inline void batch_recorder_install() {
  batch_calls.clear();
  gl_batches = {[](i32 r) { batch_calls.push_back(r); },
                [](i32 r) { batch_calls.push_back(200000 + r); },
                [](i32 r) { batch_calls.push_back(100000 + r); }, [] { batch_calls.push_back(-1); }};
}
inline void batch_recorder_remove() { gl_batches = gl_batch_link{}; }

}  // namespace tw_test
