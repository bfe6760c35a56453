/*
 * Pads and cards through the kernel: InitPAD with two 34-byte buffers and
 * StartPAD; the program waits for PAD_FRAMES VBlank events and copies
 * port 1's buffer after each (the host sets a new button word on pad 1 at
 * every VBlank). Then, on "bu00:", the card is formatted, a one-block file
 * is created and two frames written, the directory is listed with
 * firstfile/nextfile, the second frame is read back after an lseek and the
 * first from the start; the low-level calls follow: _card_info and
 * _card_read of frame 0, each waited for through its event (they complete
 * at a later VBlank), and a bad descriptor's error.
 * Results: [0] marker [1..1+PAD_FRAMES) status << 24 | id << 16 | buttons
 * of port 1 [10] port 2 status byte [11] main's result (start.S) [12] create
 * fd [13] write
 * [14] close [15] firstfile name ok [16] its size [17] nextfile (0)
 * [18] reopen fd [19] lseek [20] read [21] second frame matches [22] read
 * from 0 [23] first frame matches [24] _card_info accepted [25] its event
 * [26] _card_read [27] frame 0 starts "MC" [28] read of a bad fd [29] its
 * errno (9) [30] open of a missing file [31] its errno (2) [32] done
 * [33] format [34] child EXE bytes written [35] its size in frames x 128
 * [36] LoadExec of the child [37] LoadExec of the data file (0)
 * [40..43) the child's results
 */
#include "kcalls.h"

#define PAD_FRAMES 8u
#define FILE_NAME "bu00:BESLES-00000TEST"

u32 k_init_pad(u8 *b1, u32 s1, u8 *b2, u32 s2);
u32 k_start_pad(void);
u32 k_stop_pad(void);
u32 k_init_card(u32 pad_enable);
u32 k_start_card(void);
u32 k_open(const char *name, u32 mode);
u32 k_lseek(u32 fd, u32 off, u32 whence);
u32 k_read(u32 fd, void *buf, u32 n);
u32 k_write(u32 fd, const void *buf, u32 n);
u32 k_close(u32 fd);
u32 k_format(const char *name);
void *k_firstfile(const char *pattern, void *dir);
void *k_nextfile(void *dir);
u32 k_card_info(u32 port);
u32 k_card_read(u32 port, u32 sector, void *buf);
u32 k_load_exec(const char *name, u32 stack_base, u32 stack_size);

static u8 pad1[34], pad2[34];
static u8 data[256], back[128];
static struct {
    char name[20];
    u32 attr, size, next, head;
    char system[4];
} dir;

static u32 same(const u8 *a, const u8 *b, u32 n)
{
    u32 i;
    for (i = 0; i < n; i++)
        if (a[i] != b[i])
            return 0;
    return 1;
}

int main(void)
{
    u32 ev, f, fd, i, cev;
    const char *want = "BESLES-00000TEST";
    RESULTS[0] = 0x53494F50u;   /* "SIOP" */
    k_syscall(1);
    k_init_pad(pad1, sizeof pad1, pad2, sizeof pad2);
    ev = k_open_event(0xF2000003u, 0x0002, 0x2000, 0);
    k_enable_event(ev);
    k_start_pad();
    k_syscall(2);
    for (f = 0; f < PAD_FRAMES; f++) {
        k_wait_event(ev);
        RESULTS[1 + f] = ((u32)pad1[0] << 24) | ((u32)pad1[1] << 16) | ((u32)pad1[3] << 8) | pad1[2];
    }
    RESULTS[10] = pad2[0];
    k_stop_pad();

    k_init_card(1);
    k_start_card();
    for (i = 0; i < sizeof data; i++)
        data[i] = (u8)(i * 3 + 1);
    RESULTS[33] = k_format("bu00:");
    fd = k_open(FILE_NAME, 0x0200u | (1u << 16));
    RESULTS[12] = fd;
    RESULTS[13] = k_write(fd, data, sizeof data);
    RESULTS[14] = k_close(fd);
    RESULTS[15] = k_firstfile("bu00:BESLES*", &dir) == &dir && same((const u8 *)dir.name, (const u8 *)want, 17);
    RESULTS[16] = dir.size;
    RESULTS[17] = (u32)k_nextfile(&dir);
    fd = k_open(FILE_NAME, 0x0001u);
    RESULTS[18] = fd;
    RESULTS[19] = k_lseek(fd, 128, 0);
    RESULTS[20] = k_read(fd, back, 128);
    RESULTS[21] = same(back, data + 128, 128);
    k_lseek(fd, 0, 0);
    RESULTS[22] = k_read(fd, back, 128);
    RESULTS[23] = same(back, data, 128);
    k_close(fd);

    cev = k_open_event(0xF4000001u, 0x0004, 0x2000, 0);
    k_enable_event(cev);
    RESULTS[24] = k_card_info(0x00);
    RESULTS[25] = k_wait_event(cev);
    RESULTS[26] = k_card_read(0x00, 0, back);
    RESULTS[27] = k_wait_event(cev) && back[0] == 'M' && back[1] == 'C';
    RESULTS[28] = k_read(7, back, 128);
    RESULTS[29] = k_get_errno();
    RESULTS[30] = k_open("bu00:NO-SUCH-FILE", 0x0001u);
    RESULTS[31] = k_get_errno();

    /* The child program: copied onto the card, started with LoadExec. */
    {
        u32 size = *(volatile u32 *)0x80140000u, padded = (size + 127) & ~127u;
        u32 blocks = (padded + 8191) / 8192;
        fd = k_open("bu00:CHILD", 0x0200u | (blocks << 16));
        RESULTS[35] = padded;
        RESULTS[34] = k_write(fd, (const void *)0x80140010u, padded);
        k_close(fd);
        RESULTS[36] = k_load_exec("bu00:CHILD", 0x801FF000u, 0);
        RESULTS[37] = k_load_exec(FILE_NAME, 0, 0);
    }
    RESULTS[32] = MARK_DONE;
    return 33;
}
