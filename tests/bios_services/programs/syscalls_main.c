/*
 * The kernel's system calls beside the C library: tty input (A0:08 getc,
 * A0:3B/B0:3C getchar, A0:3D/B0:3E gets, with no tty input) and A0:09
 * putc; the GPU calls A0:46-4E (uploads by CPU and DMA, fills by GP0 words
 * and by a linked list, GP1 commands, the status, the wait, the DMA
 * abort); A0:9F SetMemSize and A0:B4 GetSystemInfo; and on "bu00:" the
 * file calls B0:44 rename, B0:46 undelete and B0:55 GetLastFileError.
 * Results (host checks; main's result is word 11):
 * [0] marker [1] getchar [2] B0 getchar [3] gets returned its buffer
 * [4] gets' first byte [5] done marker [6] getc(0) [7] putc('Q', 1)
 * [8] GetGPUStatus [9] the status read directly after [10] gpu_sync
 * [12] display-off bit after SendGPU(03000001h) [13] after (03000000h)
 * [14] GPU_cwp [15] GPU_cw (texture page) [16] status bits 0-10
 * [17] GPU_dw [18..21] the three mem2vram and the sync after them
 * [22] linked list [23] sync [24] channel 2 busy after it
 * [25] gpu_abort_dma [26] the status's DMA field after it [27] channel 2 busy
 * [28] SetMemSize(8) [29] memory control [30] word 0x60 [31] info 5
 * [32] SetMemSize(3) [33] memory control [34] SetMemSize(2) [35] memory
 * control [36] info 5 [37] info 0 [38] info 2 [39] its first word
 * [40] info 7 [41] info 1
 * [42] format [43] ALPHA's descriptor [44] rename ALPHA BETA [45] open
 * ALPHA [46] errno [47] open BETA [48] read [49] first word read
 * [50] its file error [51] read into null [52] file error [53] file error
 * of 99 [54] file error of the closed descriptor after a read
 * [55] rename onto GAMMA [56] errno [57] erase BETA [58] open BETA
 * [59] undelete BETA [60] open BETA [61] first word read [62] undelete of
 * a name never used [63] errno [64] undelete of GAMMA after DELTA took its
 * block [65] errno [66] rename to the other card [67] errno
 * [68] the word written to ALPHA
 */
#include "kcalls.h"
#include "syscalls_params.h"

#define GPUSTAT (*(volatile u32 *)0xBF801814u)
#define DMA2_CHCR (*(volatile u32 *)0xBF8010A8u)
#define RAM_SIZE (*(volatile u32 *)0xBF801060u)
#define FREAD 0x0001u
#define FWRITE 0x0002u
#define FCREAT 0x0200u

static u32 upload[4][128];
static u32 packets[8];
static u32 frame[32];
static u32 got[32];
static char line[16];

static void fill_upload(u32 k, u32 w, u32 h)
{
    u32 i, n = w * h;
    for (i = 0; i < n; i++) {
        u32 p = SYSCALLS_PIXEL(k, i);
        if (i & 1)
            upload[k][i / 2] |= p << 16;
        else
            upload[k][i / 2] = p;
    }
}

static u32 fill_cmd(u32 *dst, u32 x, u32 y, u32 w, u32 h, u32 color)
{
    dst[0] = 0x02000000u | color;
    dst[1] = (y << 16) | x;
    dst[2] = (h << 16) | w;
    return 3;
}

static u32 create(const char *name, u32 blocks, u32 word)
{
    u32 fd = k_open(name, FCREAT | FWRITE | (blocks << 16)), i;
    for (i = 0; i < 32; i++)
        frame[i] = word + i;
    if (fd != 0xFFFFFFFFu) {
        k_write(fd, frame, 128);
        k_close(fd);
    }
    return fd;
}

static u32 first_word(const char *name)
{
    u32 fd = k_open(name, FREAD);
    got[0] = 0;
    if (fd == 0xFFFFFFFFu)
        return 0xFFFFFFFFu;
    k_read(fd, got, 128);
    k_close(fd);
    return got[0];
}

int main(void)
{
    u32 fd, fill[3], *list;
    RESULTS[0] = 0x53595343u;   /* "SYSC" */

    /* tty input: none here */
    RESULTS[1] = k_getchar();
    RESULTS[2] = k_b0_getchar();
    line[0] = 'x';
    RESULTS[3] = k_gets(line) == line;
    RESULTS[4] = (u8)line[0];
    line[0] = 'y';
    k_b0_gets(line);
    RESULTS[6] = k_getc(0);
    RESULTS[7] = k_putc('Q', 1);

    /* GPU */
    RESULTS[8] = k_gpu_status();
    RESULTS[9] = GPUSTAT;
    RESULTS[10] = k_gpu_sync();
    k_gpu_send_gp1(0x03000001u);
    RESULTS[12] = (GPUSTAT >> 23) & 1;
    k_gpu_send_gp1(0x03000000u);
    RESULTS[13] = (GPUSTAT >> 23) & 1;
#define DO_FILL0(k, x, y, w, h, c) if (k == 0) fill_cmd(fill, x, y, w, h, c);
    SYSCALLS_FILLS(DO_FILL0)
    RESULTS[14] = k_gpu_cwp(fill, 3);
    RESULTS[15] = k_gpu_cw(SYSCALLS_TEXPAGE);
    RESULTS[16] = k_gpu_status() & 0x7FFu;
#define DO_UPLOAD(k, x, y, w, h) fill_upload(k, w, h);
    SYSCALLS_UPLOADS(DO_UPLOAD)
#define DO_SEND(k, x, y, w, h) \
    RESULTS[17 + k] = k == 0 ? k_gpu_dw(x, y, w, h, upload[k]) : k_gpu_mem2vram(x, y, w, h, upload[k]);
    SYSCALLS_UPLOADS(DO_SEND)
    RESULTS[21] = k_gpu_sync();
    list = packets;
#define DO_LIST(k, x, y, w, h, c) if (k) { \
        u32 *p = list; list += 1 + fill_cmd(p + 1, x, y, w, h, c); \
        p[0] = (3u << 24) | (k == 2 ? 0xFFFFFFu : ((u32)list & 0xFFFFFFu)); }
    SYSCALLS_FILLS(DO_LIST)
    RESULTS[22] = k_gpu_linked_list(packets);
    RESULTS[23] = k_gpu_sync();
    RESULTS[24] = (DMA2_CHCR >> 24) & 1;
    k_gpu_send_gp1(0x04000002u);
    RESULTS[25] = k_gpu_abort_dma();
    RESULTS[26] = (GPUSTAT >> 29) & 3;
    RESULTS[27] = (DMA2_CHCR >> 24) & 1;

    /* memory size and system information */
    RESULTS[28] = k_set_mem_size(8);
    RESULTS[29] = RAM_SIZE;
    RESULTS[30] = *(volatile u32 *)0x80000060u;
    RESULTS[31] = k_system_info(5);
    RESULTS[32] = k_set_mem_size(3);
    RESULTS[33] = RAM_SIZE;
    RESULTS[34] = k_set_mem_size(2);
    RESULTS[35] = RAM_SIZE;
    RESULTS[36] = k_system_info(5);
    RESULTS[37] = k_system_info(0);
    RESULTS[38] = k_system_info(2);
    RESULTS[39] = *(volatile u32 *)RESULTS[38];
    RESULTS[40] = k_system_info(7);
    RESULTS[41] = k_system_info(1);

    /* card files */
    RESULTS[42] = k_format("bu00:");
    RESULTS[68] = 0x41000000u;
    RESULTS[43] = create("bu00:ALPHA", 2, 0x41000000u);
    RESULTS[44] = k_rename("bu00:ALPHA", "bu00:BETA");
    RESULTS[45] = k_open("bu00:ALPHA", FREAD);
    RESULTS[46] = k_get_errno();
    fd = k_open("bu00:BETA", FREAD);
    RESULTS[47] = fd;
    RESULTS[48] = k_read(fd, got, 128);
    RESULTS[49] = got[0];
    RESULTS[50] = k_file_error(fd);
    RESULTS[51] = k_read(fd, 0, 128);
    RESULTS[52] = k_file_error(fd);
    RESULTS[53] = k_file_error(99);
    k_close(fd);
    k_read(fd, got, 128);
    RESULTS[54] = k_file_error(fd);
    create("bu00:GAMMA", 1, 0x47000000u);
    RESULTS[55] = k_rename("bu00:BETA", "bu00:GAMMA");
    RESULTS[56] = k_get_errno();
    RESULTS[57] = k_erase("bu00:BETA");
    RESULTS[58] = k_open("bu00:BETA", FREAD);
    RESULTS[59] = k_undelete("bu00:BETA");
    RESULTS[60] = k_open("bu00:BETA", FREAD);
    k_close(RESULTS[60]);
    RESULTS[61] = first_word("bu00:BETA");
    RESULTS[62] = k_undelete("bu00:NEVER");
    RESULTS[63] = k_get_errno();
    k_erase("bu00:GAMMA");
    create("bu00:DELTA", 1, 0x44000000u);
    RESULTS[64] = k_undelete("bu00:GAMMA");
    RESULTS[65] = k_get_errno();
    RESULTS[66] = k_rename("bu00:BETA", "bu10:BETA");
    RESULTS[67] = k_get_errno();

    RESULTS[5] = MARK_DONE;
    return 0;
}
