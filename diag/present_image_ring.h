// The present image ring: 120-row RGB565 thumbnails of presented images
// (600 of them, each with its host frame and sequence number), for
// comparing what was shown frame by frame. The storage (about 100 MiB) is
// taken on the first push; `PSX_PRESENT_IMAGE_RING` beginning with '0'
// keeps the ring off.
//
// The presents record into it only while it is recording: reading each shown
// image back costs a stall of the GPU per frame, so a run starts with the
// ring idle and a debug client's first look at it (its commands, the capture
// mark) arms it; `PSX_PRESENT_IMAGE_RING` set to anything else arms it from
// the start.
#pragma once

#include "core/types.h"

inline constexpr u32 PRESENT_IMAGE_SLOTS = 600;
inline constexpr u32 PRESENT_IMAGE_ROWS = 120;
inline constexpr u32 PRESENT_IMAGE_MAX_WIDTH = 720;

void present_image_ring_set_frozen(int frozen);
// Asks the presents to record from now on (nothing while switched off).
void present_image_ring_arm();
// 1 when a present should read its image back and push it: armed, not
// frozen and not switched off. One load when idle; any thread.
int present_image_ring_recording();
int present_image_ring_frozen();
// Thumbnail width for a w x h source: max(1, min(720, round(w x 120 / h))).
u32 present_image_ring_width(u32 w, u32 h);
// 120 rows of 4-byte pixels (bytes R, G, B, x) of width 1..720 at `pitch`
// bytes a row, bottom row first when bottom_up.
void present_image_ring_push_rgba(u32 frame, const u8* pixels, u32 width, u32 pitch, int bottom_up);
// A w x h image of 4-byte pixels (bytes B, G, R, x), pitch in pixels,
// box-filtered down to 120 rows.
void present_image_ring_push_scaled(u32 frame, const u8* pixels, u32 w, u32 h, u32 pitch);
// Valid slots; their smallest and largest frame numbers (0, 0 when none).
u32 present_image_ring_frame_range(u32* oldest, u32* newest, u32* count);
// Smallest and largest sequence numbers of the valid slots; returns the largest.
u32 present_image_ring_seq_range(u32* oldest, u32* newest);
// The first valid slot of that frame (or sequence) as width x 120 RGB bytes
// (new[]; the caller delete[]s it); 1 when found.
int present_image_ring_get_by_frame(u32 frame, u8** rgb, u32* width, u32* height);
int present_image_ring_get_by_seq(u32 seq, u8** rgb, u32* width, u32* height, u32* frame);
