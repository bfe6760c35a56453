/*
 * The demo's CD audio: the XA stream XA.STR played through the drive's
 * ADPCM decoder (Setmode with XA audio, Setfilter file 1 channel 0, ReadS,
 * auto-pause at the stream's end) and then the CD-DA track 2 (Play), both
 * heard through the SPU's CD input. While each plays, the SPU's CD capture
 * buffers are read back; after the run they are compared with what the
 * disc says the audio is: XAREF.BIN holds every frame the XA stream
 * decodes to, and the CD-DA track's sample n is left = ((5 n) mod 0x2000)
 * - 0x1000, right = NOT left.
 *
 * The drive's interrupts are polled once a frame, and no command waits for
 * more than its first response, so no frame runs long.
 */
#include "hw.h"

#ifndef DEMO_FRAME_VBLANKS
#define DEMO_FRAME_VBLANKS 1 /* VBlanks per demo frame (2 in the half-rate build) */
#endif

/* The checks read the capture about as long after their commands whatever
 * the frame rate: the XA stream is short, and 24 frames of the half-rate
 * build after its first command it has ended. */
#define XA_FIRST 8 /* demo frame of the first XA command */
#define XA_CHECK (XA_FIRST + 24 / DEMO_FRAME_VBLANKS) /* the stream is playing from the ring */
#define DA_FIRST 64
#define DA_CHECK (DA_FIRST + 40 / DEMO_FRAME_VBLANKS)
#define XA_MAX_FRAMES (16u * 2352u)
#define WINDOW 240 /* capture frames compared */
#define WINDOW_MIN 200 /* of which at least this many hold sound */

enum { IDLE, XA_PLAYING, DA_PLAYING };

static u32 ref[XA_MAX_FRAMES]; /* left | right << 16 */
static u32 ref_frames, xa_lba, ready, phase;
static u32 cap_xa[CDAUDIO_CAPTURE_WORDS], cap_da[CDAUDIO_CAPTURE_WORDS];
static u32 half_xa, half_da, xa_end, da_end, data_irqs, errors;

/* 1 when the disc holds the audio (an audio track beside the data, and so
 * raw sectors); 0 for a disc of data alone. A stream it should hold and
 * cannot find counts as an error. */
u32 cdaudio_load(void)
{
  u32 size = 0;
  ready = 0;
  if (cd_last_track() < 2)
    return 0;
  ready = 1;
  if (!cd_find("XA.STR;1", &xa_lba, &size))
    ++errors;
  return 1;
}

/* The stream's frames as the disc's encoder decoded them (read after the
 * run: the frame loop has no time for it). */
static void load_reference(void)
{
  u32 size = 0, lba = 0;
  ref_frames = 0;
  if (!cd_find("XAREF.BIN;1", &lba, &size) || size > sizeof ref || size % 4u ||
      !cd_read(lba, (size + 2047u) / 2048u, ref))
    ++errors;
  else
    ref_frames = size / 4u;
}

static void command(u8 cmd, const u8 *params, u32 n)
{
  if (cd_send(cmd, params, n) != 3)
    ++errors;
}

void cdaudio_frame(u32 f)
{
  static const u8 filter[2] = {1, 0};
  const u8 xa_mode = 0xCA; /* double speed, XA audio, filter, auto-pause */
  const u8 da_mode = 0x01; /* CD-DA */
  const u8 track = 0x02;
  const u32 code = ready ? cd_poll() : 0;
  if (code == 4) { /* the stream's end, or the track's */
    if (phase == XA_PLAYING && xa_end == 0)
      xa_end = f;
    else if (phase == DA_PLAYING && da_end == 0)
      da_end = f;
    else
      ++errors;
  } else if (code == 1) {
    ++data_irqs; /* a sector handed over as data: none is expected */
  } else if (code != 0) {
    ++errors;
  }
  if (!ready)
    return;
  switch (f) {
  case XA_FIRST: command(0x0D, filter, 2); break;   /* Setfilter */
  case XA_FIRST + 1: command(0x0E, &xa_mode, 1); break; /* Setmode */
  case XA_FIRST + 2: cd_setloc(xa_lba); break;
  case XA_FIRST + 3:
    command(0x1B, 0, 0); /* ReadS */
    phase = XA_PLAYING;
    break;
  case XA_CHECK: half_xa = sound_capture_read(cap_xa); break;
  case DA_FIRST: command(0x0E, &da_mode, 1); break;
  case DA_FIRST + 1:
    command(0x03, &track, 1); /* Play */
    phase = DA_PLAYING;
    break;
  case DA_CHECK: half_da = sound_capture_read(cap_da); break;
  default: break;
  }
}

/* Frame i of the captured window: the half the SPU was not writing, less
 * its first samples (the write position may have moved into it during the
 * read). Left in the low half, right in the high half. */
static u32 window_frame(const u32 *cap, u32 half, u32 i)
{
  const u16 *s = (const u16 *)cap;
  const u32 k = (half ? 0u : 256u) + (256u - WINDOW) + i;
  return (u32)s[k] | (u32)s[512 + k] << 16;
}

/* Matches the XA window against the stream's frames: every frame that is
 * not silence must be the next frame of the stream (silence is what the SPU
 * plays when its CD ring runs dry). Answers the frames matched. */
static u32 xa_match(u32 *sum, u32 *where)
{
  u32 first = 0, p, i;
  *sum = SUM_START;
  for (i = 0; i < WINDOW; ++i)
    *sum = sum_word(*sum, window_frame(cap_xa, half_xa, i));
  while (first < WINDOW && window_frame(cap_xa, half_xa, first) == 0)
    ++first;
  if (first == WINDOW)
    return 0;
  for (p = 0; p < ref_frames; ++p) {
    u32 q = p, n = 0;
    if (ref[p] != window_frame(cap_xa, half_xa, first))
      continue;
    for (i = first; i < WINDOW; ++i) {
      const u32 w = window_frame(cap_xa, half_xa, i);
      if (q < ref_frames && w == ref[q]) {
        ++q;
        ++n;
      } else if (w != 0) {
        break;
      }
    }
    if (i == WINDOW) {
      *where = p;
      return n;
    }
  }
  return 0;
}

/* Checks the CD-DA window against the track's rule. Answers the frames
 * that follow it (0 on any frame that breaks it). */
static u32 da_match(u32 *sum, u32 *first_n)
{
  u32 i, n = 0, prev = 0;
  *sum = SUM_START;
  *first_n = 0;
  for (i = 0; i < WINDOW; ++i) {
    const u32 w = window_frame(cap_da, half_da, i);
    const u32 left = w & 0xFFFFu, right = w >> 16;
    u32 pos;
    *sum = sum_word(*sum, w);
    if (w == 0)
      continue;
    if (right != (~left & 0xFFFFu))
      return 0;
    pos = (left + 0x1000u) & 0xFFFFu; /* (5 n) mod 0x2000 */
    if (pos > 0x1FFFu)
      return 0;
    if (n == 0)
      *first_n = pos;
    else if (((pos - prev) & 0x1FFFu) != 5u)
      return 0;
    prev = pos;
    ++n;
  }
  return n;
}

void cdaudio_results(u32 *xa_ok, u32 *xa_sum, u32 *xa_value, u32 *da_ok, u32 *da_sum, u32 *da_value)
{
  u32 matched, where = 0xFFFFFFFFu, first_n = 0;
  if (ready)
    load_reference();
  matched = xa_match(xa_sum, &where);
  *xa_ok = matched >= WINDOW_MIN && xa_end != 0 && data_irqs == 0 && errors == 0;
  *xa_value = where;
  matched = da_match(da_sum, &first_n);
  *da_ok = matched >= WINDOW_MIN && da_end != 0 && errors == 0;
  *da_value = (da_end ? da_end - DA_FIRST : 0) | first_n << 16;
}
