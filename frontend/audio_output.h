// The host audio output as the console devices see it: the audio pump that
// renders the SPU up to now and drains its output ring.
//
// Stand-in header: the frame loop's audio output (resampler and SDL stream)
// replaces it. Until then the pump keeps the drained frames in memory, where
// tests and benchmarks read them.
#pragma once

#include <vector>

#include "devices/spu.h"

// Runs spu_tick, then drains the SPU output ring (at most 2,048 frames a
// read) into the kept frames, noting a RENDER event and tap 2.
void audio_pump();
// The frames drained so far (at most AUDIO_OUTPUT_KEEP_FRAMES; later frames
// are dropped and counted as SINK_DROP events).
const std::vector<spu_frame>& audio_output_frames();
void audio_output_clear();
constexpr u32 AUDIO_OUTPUT_KEEP_FRAMES = 44100u * 30u;
