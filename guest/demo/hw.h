/*
 * The demo's view of the console: register addresses, the GTE transfer
 * macros and the small drivers' entry points. The demo drives the hardware
 * itself, as games built on their own libraries do; the BIOS boots it,
 * serves its VBlank interrupt through the kernel's interrupt chain and
 * prints its console lines.
 */
#ifndef DEMO_HW_H
#define DEMO_HW_H

typedef unsigned int u32;
typedef int i32;
typedef unsigned short u16;
typedef short i16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32 *)(a))
#define REG16(a) (*(volatile u16 *)(a))
#define REG8(a) (*(volatile u8 *)(a))

/* Interrupt controller. */
#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define IRQ_VBLANK 0x001u
#define IRQ_CDROM 0x004u
#define IRQ_SIO 0x080u

/* DMA: channel n at 0x1F801080 + 16 n. */
#define DMA_MADR(n) REG32(0x1F801080u + 16u * (n))
#define DMA_BCR(n) REG32(0x1F801084u + 16u * (n))
#define DMA_CHCR(n) REG32(0x1F801088u + 16u * (n))
#define DMA_DPCR REG32(0x1F8010F0u)
#define DMA_DICR REG32(0x1F8010F4u)
#define DMA_MDEC_IN 0
#define DMA_MDEC_OUT 1
#define DMA_CDROM 3
#define DMA_GPU 2
#define DMA_SPU 4
#define DMA_OTC 6

/* MDEC: data port (commands and parameters in, pixels out), control and
 * status. */
#define MDEC_DATA REG32(0x1F801820u)
#define MDEC_CTRL REG32(0x1F801824u)

/* Root counters. */
#define TIMER_COUNT(n) REG32(0x1F801100u + 16u * (n))
#define TIMER_MODE(n) REG32(0x1F801104u + 16u * (n))

/* GPU. */
#define GP0 REG32(0x1F801810u)
#define GP1 REG32(0x1F801814u)
#define GPUREAD REG32(0x1F801810u)
#define GPUSTAT REG32(0x1F801814u)

/* SPU. */
#define SPU_BASE 0x1F801C00u
#define SPU_VOICE(n, r) REG16(SPU_BASE + 16u * (n) + (r))
#define SPU_REG(off) REG16(0x1F801D80u + (off))

/* SIO0 (pads and cards). */
#define SIO_DATA REG8(0x1F801040u)
#define SIO_STAT REG16(0x1F801044u)
#define SIO_MODE REG16(0x1F801048u)
#define SIO_CTRL REG16(0x1F80104Au)
#define SIO_BAUD REG16(0x1F80104Eu)

/* GTE. */
#define GTE_CMD(w) __asm__ volatile("c2 %0" : : "i"(w) : "memory")
#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r : : "r"(v))
#define MFC2(r)                                                            \
  ({                                                                       \
    u32 v_;                                                                \
    __asm__ volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_) : : "memory");   \
    v_;                                                                    \
  })
#define GTE_RTPS 0x0180001
#define GTE_RTPT 0x0280030
#define GTE_NCLIP 0x1400006
#define GTE_AVSZ3 0x158002D

/* The result block the host reads (also printed to the console). */
#define DEMO_RESULT_ADDR 0x801E0000u
#define DEMO_MAGIC 0x4F4D4544u /* "DEMO" */
enum {
  CHECK_VBLANK,
  CHECK_TIMERS,
  CHECK_GTE,
  CHECK_ORDERING,
  CHECK_SPRITES,
  CHECK_PAD,
  CHECK_SPU,
  CHECK_CARD,
  CHECK_CDROM,
  CHECK_MDEC,
  CHECK_XA,
  CHECK_CDDA,
  CHECK_COUNT
};
struct demo_result {
  u32 magic;      /* DEMO_MAGIC once the run has finished */
  u32 frames;     /* frames run */
  u32 checks;     /* CHECK_COUNT */
  u32 passed;     /* bit per check */
  u32 sums[CHECK_COUNT];   /* checksum of what each check looked at */
  u32 values[CHECK_COUNT]; /* one measured value per check */
  u32 skipped;             /* bit per check the disc cannot hold (not counted) */
};

/* Checksums (FNV-1a over words). */
static inline u32 sum_word(u32 h, u32 w)
{
  int i;
  for (i = 0; i < 4; ++i) {
    h ^= (w >> (8 * i)) & 0xFFu;
    h *= 16777619u;
  }
  return h;
}
#define SUM_START 2166136261u

/* gfx.c */
void gfx_init(void);
void gfx_wait_idle(void);
void gfx_upload(int x, int y, int w, int h, const u16 *pixels);
void gfx_read(int x, int y, int w, int h, u16 *out);
void gfx_frame_begin(int buffer);
void gfx_frame_end(int buffer);
u32 *gfx_alloc(u32 words);
void gfx_insert(u32 slot, u32 *packet, u32 words);
void gfx_text(int x, int y, const char *s, u32 slot);
void gfx_sprite(int x, int y, int u, int v, int w, int h, u32 color, u32 slot);
void gfx_draw_mode(u32 slot);
u32 gfx_ot_walk_count(void);
u32 gfx_inserted(void);
void gfx_vblank_wait(void);
u32 gfx_frames(void);
#define OT_LEN 64
#define TEX_X 640
#define TEX_PAGE (10u | (2u << 7)) /* x 640, 15-bit texels */
#define FONT_U 64

/* gte3d.c */
void scene_init(void);
u32 scene_draw(u32 frame, int spin, int tint);
u32 gte_selfcheck(u32 *sum);

/* sound.c */
u32 sound_init(u32 *sum);
void sound_start(void);
u32 sound_check(u32 *value);
u32 sound_capture_read(u32 *out);

/* sio.c */
void sio_init(void);
u32 pad_read(u32 *buttons);
u32 card_save_and_verify(u32 frame, u32 state_sum, u32 *sum);

/* cdrom.c */
void cd_init(void);
u32 cd_read(u32 lba, u32 count, u32 *buf);
u32 cd_find(const char *name, u32 *lba, u32 *size);
u32 cd_send(u8 cmd, const u8 *params, u32 nparams);
u32 cd_poll(void);
void cd_setloc(u32 lba);
u32 cd_last_track(void);

/* movie.c */
u32 movie_load(u32 *sum);
u32 movie_frames(void);
u32 movie_show(u32 n, u32 *sum);
void movie_draw(int buffer, u32 slot);

/* cdaudio.c */
#define CDAUDIO_CAPTURE_WORDS 512
u32 cdaudio_load(void);
void cdaudio_frame(u32 frame);
void cdaudio_results(u32 *xa_ok, u32 *xa_sum, u32 *xa_value, u32 *da_ok, u32 *da_sum, u32 *da_value);

/* console.c */
void con_puts(const char *s);
void con_hex(u32 v);
void con_dec(u32 v);
/* SYSCALL 1 enters a critical section, 2 leaves it (interrupts on). */
void k_critical(u32 code);
/* C0h function 02h, SysEnqIntRP(priority, record): a record is four words
 * (next, the function called with the check's result, the check, a spare). */
void k_enqueue_interrupt(u32 priority, u32 *record);

#endif
