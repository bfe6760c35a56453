// Stand-in for frame generation's refusal model, replaced by the
// presentation subsystem: the back-off and the ceiling as their model
// states them; nothing measures the depth counts yet.
#include "present/framegen_pacing.h"

#include <algorithm>

framegen_ceiling framegen_depth_limit = {15, 2.0, 15, 0.0};
i32 framegen_depth_count[2] = {0, 0};
static i32 s_method = 0;

void framegen_backoff_init(framegen_backoff* b, double initial, double cap, double window) {
  *b = {initial, cap, window, initial, -1.0};
}

void framegen_backoff_note(framegen_backoff* b, double now, const char*) {
  // The negative last_note left by init means no note yet, so the first note takes `initial`.
  if (b->last_note >= 0.0 && now - b->last_note <= b->window)
    b->value = std::min(b->value * 2.0, b->cap);
  else
    b->value = b->initial;
  b->last_note = now;
}

int framegen_backoff_ready(const framegen_backoff* b, double now) {
  return b->last_note < 0.0 || now - b->last_note >= b->value ? 1 : 0;
}

void framegen_ceiling_init(framegen_ceiling* c, i32 initial, double recovery) {
  *c = {initial, recovery, initial, 0.0};
}

void framegen_ceiling_lower(framegen_ceiling* c, i32 count, double now) {
  // The lowered value starts from the recovered one, because resetting `since` restarts the
  // recovery. With initial 15, recovery 2 and value 3 since 10, a call at 14 sees 5, and a count
  // of 4 gives 3.
  c->value = std::max(std::min(framegen_ceiling_get(c, now), count - 1), 1);
  c->since = now;
}

i32 framegen_ceiling_get(const framegen_ceiling* c, double now) {
  if (c->value >= c->initial || c->recovery <= 0.0) return c->value;
  const double steps = (now - c->since) / c->recovery;
  // Comparing steps as a double first keeps a long wait from overflowing the i32 cast; a time
  // before `since` adds nothing.
  return steps >= c->initial ? c->initial
                             : std::min(c->initial, c->value + static_cast<i32>(std::max(steps, 0.0)));
}

void frame_generation_method(i32 method) { s_method = method; }
i32 framegen_method() { return s_method; }
