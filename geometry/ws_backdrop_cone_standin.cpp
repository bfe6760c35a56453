// Stand-in for the widescreen engine's backdrop extension and aspect-cone
// culling, replaced by their module: no backdrop is extended and no cone
// site overrides a compare, so the interpreter keeps the game's results.
#include "core/cpu_state.h"
#include "geometry/widescreen_services.h"

int ws_aspect_cone_site(cpu_state*, u32, u32, u32, u32*) { return 0; }
int ws_backdrop_extension_on() { return 0; }
// Margin 0: the backdrop x stays where it is (clamped to the drawable range).
i32 ws_extend_backdrop_x(i32 x, int, i32) { return x < 0 ? 0 : (x > 0x7FFF ? 0x7FFF : x); }
void ws_backdrop_ring_record(u32, i32, i32, i32, i32, i32, i32, u32, u32, u32) {}
i32 ws_backdrop_seen = 0;
u32 ws_backdrop_ref_words[2] = {0, 0};
