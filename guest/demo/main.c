/*
 * The tarnwick demo: a fixed sequence of DEMO_FRAMES frames using the
 * console's parts the way games do, then a result block (what was checked,
 * with checksums) in RAM and on the console, and a return.
 *
 * Every frame: pad 1 is polled after the VBlank; the cube is projected by
 * the GTE and sorted into the ordering table with the frame's text and
 * sprites; the table goes to the GPU by linked-list DMA. The pad changes what
 * is drawn: Left reverses the turn, Cross changes the shading, Start shows a
 * banner. Sound starts at frame 10; the card save happens at frame 200.
 * Frames 60 and 150 read pixels back from VRAM. The disc's XA stream plays
 * from frame 8 and its CD-DA track from frame 64 (cdaudio.c); the MDEC
 * picture sequence is decoded and shown over frames MOVIE_FIRST to
 * MOVIE_END, each picture for MOVIE_STEP frames.
 */
#include "hw.h"

#define DEMO_FRAMES 300
/* Display refreshes per demo frame: 1 runs the demo at the display's rate,
 * 2 at half of it (a new picture every second VBlank, as 30 fps games do). */
#ifndef DEMO_FRAME_VBLANKS
#define DEMO_FRAME_VBLANKS 1
#endif
#define PAD_LEFT 0x0080u
#define PAD_CROSS 0x4000u
#define PAD_START 0x0008u
#define MOVIE_FIRST 24
#define MOVIE_STEP 4
#define MOVIE_END (MOVIE_FIRST + 3 * 6 * MOVIE_STEP) /* three times through */

static struct demo_result *const R = (struct demo_result *)DEMO_RESULT_ADDR;

static const char *const check_names[CHECK_COUNT] = {"VBLANK", "TIMERS", "GTE",  "ORDERING",
                                                    "SPRITES", "PAD",   "SPU", "CARD",
                                                    "CDROM",   "MDEC",  "XA",  "CDDA"};

static void pass(int check, u32 ok) { R->passed = ok ? R->passed | (1u << check) : R->passed & ~(1u << check); }

static void number_text(char *out, const char *label, u32 v)
{
  int n = 0, i;
  char d[12];
  while (*label)
    *out++ = *label++;
  do {
    d[n++] = (char)('0' + v % 10u);
    v /= 10u;
  } while (v);
  for (i = n - 1; i >= 0; --i)
    *out++ = d[i];
  *out = 0;
}

int main(void)
{
  u32 f, buttons = 0xFFFFu, state_sum = SUM_START, pad_ok = 1, pad_changes = 0, last_buttons = 0xFFFFu;
  u32 hblank_min = 0xFFFFFFFFu, hblank_max = 0, ordering_ok = 1, ordering_sum = SUM_START;
  u32 sprite_ok = 1, sprite_sum = SUM_START, sum;
  u32 movie_ok, movie_sum = SUM_START, movie_shown = 0, movie_pic = 0;
  int c;

  for (c = 0; c < (int)(sizeof *R / 4); ++c)
    ((volatile u32 *)R)[c] = 0;
  R->checks = CHECK_COUNT;
  I_MASK = 0;
  sio_init();
  gfx_init();
  scene_init();

  pass(CHECK_GTE, gte_selfcheck(&sum));
  R->sums[CHECK_GTE] = sum;
  {
    /* The disc: PATTERN.BIN found in the root directory and read by DMA;
     * byte j of its sector k is (k * 31 + j * 7 + (j >> 8)) & 0xFF. */
    static u32 data[512 * 8];
    u32 lba = 0, size = 0, k, j, ok;
    cd_init();
    ok = cd_find("PATTERN.BIN;1", &lba, &size) && size == 8 * 2048u && cd_read(lba, 8, data);
    sum = SUM_START;
    for (k = 0; k < 8 && ok; ++k)
      for (j = 0; j < 2048; ++j)
        if (((const u8 *)data)[k * 2048 + j] != (u8)(k * 31 + j * 7 + (j >> 8)))
          ok = 0;
    for (k = 0; k < 512 * 8; ++k)
      sum = sum_word(sum, data[k]);
    pass(CHECK_CDROM, ok);
    R->sums[CHECK_CDROM] = sum;
    R->values[CHECK_CDROM] = lba;
  }
  movie_ok = movie_load(&sum);
  R->values[CHECK_MDEC] = sum; /* checksum of the file as read */
  if (!cdaudio_load())
    R->skipped = 1u << CHECK_XA | 1u << CHECK_CDDA; /* a disc of data alone */
  pass(CHECK_SPU, sound_init(&sum));
  R->sums[CHECK_SPU] = sum;
  TIMER_MODE(1) = 0x0100u; /* root counter 1 counts horizontal blanks */
  TIMER_MODE(2) = 0x0200u; /* root counter 2: system clock / 8 */

  gfx_vblank_wait();
  for (f = 0; f < DEMO_FRAMES; ++f) {
    const int buffer = (int)(f & 1u);
    u32 lines, id, scene;
    char line[40];

    for (c = 1; c < DEMO_FRAME_VBLANKS; ++c)
      gfx_vblank_wait(); /* the last picture stays up for the extra refreshes */
    TIMER_COUNT(1) = 0;
    cdaudio_frame(f);
    if (f >= MOVIE_FIRST && f < MOVIE_END && (f - MOVIE_FIRST) % MOVIE_STEP == 0) {
      /* The next picture, decoded and checked (the sequence repeats). */
      if (!movie_show(movie_pic, &sum))
        movie_ok = 0;
      movie_sum = sum_word(movie_sum, sum);
      ++movie_shown;
      movie_pic = movie_pic + 1 < movie_frames() ? movie_pic + 1 : 0;
    }
    id = pad_read(&buttons);
    if (id != 0x41u && id != 0x73u) /* a digital pad, or an analog one in analog mode */
      pad_ok = 0;
    if (buttons != last_buttons)
      ++pad_changes;
    last_buttons = buttons;

    gfx_frame_begin(buffer);
    scene = scene_draw(f, (buttons & PAD_LEFT) == 0, (buttons & PAD_CROSS) == 0);
    R->sums[CHECK_GTE] = sum_word(R->sums[CHECK_GTE], scene);
    state_sum = sum_word(state_sum, scene);
    number_text(line, "FRAME ", f);
    gfx_text(8, 8, line, 0);
    number_text(line, "PAD ", buttons ^ 0xFFFFu);
    gfx_text(8, 16, line, 0);
    if ((buttons & PAD_START) == 0) {
      gfx_text(120, 200, "TARNWICK DEMO", 0);
      gfx_text(120, 208, "START HELD", 0); /* a text nothing but the text routine gets */
    }
    /* Two sprites from the cube's texture moving across the screen. */
    gfx_sprite((int)(f % 280), 220, 0, 0, 32, 16, 0x808080u, 0);
    gfx_sprite(280 - (int)(f % 280), 24, 0, 16, 32, 16, 0x606060u, 0);
    if (f >= MOVIE_FIRST && f < MOVIE_END)
      movie_draw(buffer, 1);
    if (gfx_ot_walk_count() != gfx_inserted())
      ordering_ok = 0;
    ordering_sum = sum_word(ordering_sum, gfx_inserted());
    gfx_frame_end(buffer);

    if (f == 60 || f == 150) {
      /* The text's first glyph ('F', full top row) and the clear colour
       * beside it, in the buffer just drawn. */
      u16 px[8];
      const int y = buffer ? 256 : 0;
      gfx_read(8, 8 + y, 8, 1, px);
      for (c = 0; c < 8; ++c)
        sprite_sum = sum_word(sprite_sum, px[c]);
      if ((px[0] & 0x7FFFu) != 0x7FFFu || (px[2] & 0x7FFFu) != 0x7FFFu || (px[3] & 0x7FFFu) == 0x7FFFu)
        sprite_ok = 0;
    }
    if (f == 10)
      sound_start();
    if (f == 200) {
      pass(CHECK_CARD, card_save_and_verify(f, state_sum, &sum));
      R->sums[CHECK_CARD] = sum;
    }

    gfx_vblank_wait();
    lines = TIMER_COUNT(1) & 0xFFFFu;
    if (f >= 2 && f != 200) { /* the card save spans more than one frame */
      if (lines < hblank_min)
        hblank_min = lines;
      if (lines > hblank_max)
        hblank_max = lines;
    }
  }

  {
    u32 v;
    pass(CHECK_SPU, (R->passed >> CHECK_SPU & 1u) && sound_check(&v));
    R->values[CHECK_SPU] = v;
  }
  pass(CHECK_MDEC, movie_ok && movie_shown == (MOVIE_END - MOVIE_FIRST) / MOVIE_STEP);
  R->sums[CHECK_MDEC] = movie_sum;
  {
    u32 xa_ok, da_ok;
    cdaudio_results(&xa_ok, &R->sums[CHECK_XA], &R->values[CHECK_XA], &da_ok, &R->sums[CHECK_CDDA],
                    &R->values[CHECK_CDDA]);
    pass(CHECK_XA, xa_ok && !(R->skipped >> CHECK_XA & 1u));
    pass(CHECK_CDDA, da_ok && !(R->skipped >> CHECK_CDDA & 1u));
  }
  R->frames = gfx_frames();
  pass(CHECK_VBLANK, R->frames == DEMO_FRAMES * DEMO_FRAME_VBLANKS + 1);
  R->values[CHECK_VBLANK] = R->frames;
  pass(CHECK_TIMERS, hblank_min >= 250 && hblank_max <= 320 && hblank_max - hblank_min <= 4);
  R->values[CHECK_TIMERS] = hblank_min | hblank_max << 16;
  R->sums[CHECK_TIMERS] = sum_word(SUM_START, hblank_min | hblank_max << 16);
  pass(CHECK_ORDERING, ordering_ok);
  R->sums[CHECK_ORDERING] = ordering_sum;
  pass(CHECK_SPRITES, sprite_ok);
  R->sums[CHECK_SPRITES] = sprite_sum;
  pass(CHECK_PAD, pad_ok);
  R->values[CHECK_PAD] = pad_changes;
  R->sums[CHECK_PAD] = sum_word(SUM_START, pad_changes);

  for (c = 0; c < CHECK_COUNT; ++c) {
    con_puts("demo: ");
    con_puts(check_names[c]);
    if ((R->skipped >> c) & 1u) {
      con_puts(" skipped (not on this disc)\n");
      continue;
    }
    con_puts((R->passed >> c) & 1u ? " ok " : " FAILED ");
    con_hex(R->sums[c]);
    con_puts(" ");
    con_hex(R->values[c]);
    con_puts("\n");
  }
  {
    u32 n = 0, m = 0;
    for (c = 0; c < CHECK_COUNT; ++c)
      if (!((R->skipped >> c) & 1u)) {
        n += (R->passed >> c) & 1u;
        ++m;
      }
    con_puts("demo: ");
    con_dec(n);
    con_puts("/");
    con_dec(m);
    con_puts(" checks passed\n");
  }
  R->magic = DEMO_MAGIC;
  return 0;
}
