// The host work of one guest frame, run by the frame callback on the
// emulation thread: count the frame, handle window events, reserve shortcut
// buttons, sample input into the console's pads, drive rumble, decide load
// acceleration and FMV skipping, hand the SPU output to the audio path,
// decide fast-forward and frame skipping, pace to the wall clock and
// present. A headless run does all but the events, host input and present.
//
// The neighbours the body reaches beyond the console (host controllers,
// hotkeys, menus) go through `frame_body_host_ops`, which tests replace.
#pragma once

#include "core/types.h"
#include "frontend/frame_pacer.h"

// What the body tells the callback.
struct frame_body_result {
  u32 netplay_admit = 0;    // a netplay session is active
  u32 present_skipped = 0;  // returned without presenting (headless, fast, skip)
  i32 net_frame = -1;       // netplay frame for the admission, -1 none
};

// The host side the body asks about.
struct frame_body_host_ops {
  // Drains the window's events (hotkeys, pages): true when the user closed
  // the window.
  bool (*events_drain)();
  // Controller shortcuts and the modal menus (the event step's second
  // half): true when the user closed the window inside a menu.
  bool (*hotkeys_and_menus)();
  // Samples host input into both pads (windowed runs).
  void (*input_route_offline)();
  // Holds what the input route decided (both runs).
  void (*input_hold_pads)();
  // What the game asks of the slot's motors (the console pad's bytes).
  void (*rumble_get)(u32 slot, u8* small, u8* large);
  // A game controller serves the slot (0 or 1).
  bool (*gamepad_present)(u32 slot);
  // Rumbles the slot's controller: 0, or -1 with host_rumble_error set.
  int (*gamepad_rumble)(u32 slot, u16 low, u16 high, u32 ms);
  // The fast-forward (Turbo) hotkey is held and the window has focus.
  bool (*turbo_held)();
  // The SPU output to the host audio path (drain: turbo sink).
  void (*audio_pump)(bool drain);
  // A notice on screen for `ms` milliseconds.
  void (*show_notice)(const char* text, u32 ms);
};
void frame_body_set_host_ops(const frame_body_host_ops* ops);

// One frame; called only by frame_callback.
void frame_body(frame_body_result* result);
// True when the wall-clock pacer should run: its period is above 0.
bool frame_pacing_wanted();
// Whether the mouse may be captured this frame: not headless, no netplay
// session or re-simulation, no self-check window, no render-pass sandbox,
// and no menu blocking it (below).
bool mouse_capture_allowed();
// The menus' blocker of mouse capture (the save-state menu or the rewind
// browser open, the menu input hold-off); null: none.
void frame_body_set_menu_blocks_mouse(bool (*query)());
// The fade-out of a skipped movie's sound: frame i of the n gets the gain
// (1 - fade_in_frames / 1764) * volume / 100 * (n - i) / n, so it falls
// linearly from where a running fade-in stands to 0 across the block.
struct spu_frame;
void fmv_fade_out_shape(spu_frame* block, u32 n, i32 fade_in_frames, i32 volume);
// Flips the fast-forward toggle with its notice.
void fast_forward_label();

// Frame-body state other modules read.
extern u32 frame_fast;                 // this frame runs faster than real time
extern u32 shortcut_reserved_buttons;  // gamepad buttons withheld from the game
extern u64 frame_pace_wait_ns;         // time spent in the pacer (dynamic resolution)
extern frame_deadline frame_body_deadline;
// Presents made and frames skipped so far (the frame loop's own counters).
extern u64 frame_body_presents;
extern u64 frame_body_skipped;

// Load acceleration ring: appended whenever a flag changes.
struct load_accel_entry {
  u32 host_frame;
  u32 ticks_ms;
  u16 loading_frames;  // consecutive loading frames, capped at 65535
  u8 reading_data;
  u8 loading;
  u8 accelerated;
};
constexpr u32 LOAD_ACCEL_RING_SIZE = 512;
extern load_accel_entry load_accel_ring[LOAD_ACCEL_RING_SIZE];
extern u64 load_accel_ring_seq;

// The turbo-loads switch: while data loads after the game started, frames
// run accelerated (unpaced) even without a load-acceleration mod. Its state
// with the number of frames it accelerated.
void turbo_loads_set(bool on);
void turbo_loads_state(u32* enabled, u64* frames);
// The turbo audio sink (the front end's switch, fe.turbo_audio_sink), whether it is
// discarding SPU output now, and the SPU frames the audio pump discarded.
void turbo_audio_sink_state(u32* enabled, u32* active, u64* discarded);

// Per-frame host hooks, called in order once per frame.
void frame_hook_register(void (*hook)());

// The frame body's settings that start-up gives.
struct frame_body_settings {
  bool headless = false;
  bool low_latency_input = false;
  i32 player_count = 2;
  // FMV skip.
  u32 fmv_skip_total_table = 0;  // guest address of the movie frame totals (0 none)
  u32 fmv_skip_movie_id = 0;     // guest address of the movie index byte
  u16 fmv_skip_value = 0;        // written into the table
  bool fmv_skip_no_xa = false;
  u32 fmv_skip_no_xa_hold = 4;   // 4..3600 VBlanks
};
extern frame_body_settings frame_settings;

// Everything back to the start of a run (tests; re-reads the switches).
void frame_body_reset();
