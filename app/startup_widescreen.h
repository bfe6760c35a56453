// The widescreen share of the game.toml apply: the front end's sprite and
// native-wide values, the widescreen engine's setters, the draw-distance
// clamps and the dome functions, in their fixed order.
#pragma once

struct game_config;
struct startup_config_held;

// Hands the [widescreen] area (with [[draw_distance.clamp]]) to its owners;
// the Vulkan offer is held.
void startup_apply_widescreen(const game_config& cfg, startup_config_held* held);
