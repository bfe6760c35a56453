/*
 * The kernel's CD-ROM interrupt record and firstfile/nextfile on "cdrom:",
 * booted from its own disc. A0:71 _96_init resets the drive and links the
 * record; the program opens the CD-ROM events the way SDK code does
 * (class 0xF0000003: 0x0010 acknowledge, 0x0020 complete), sends GetStat
 * and Init to the controller itself with interrupts on and waits for the
 * events; the record is dequeued (A0:A3) and enqueued again (A0:A2). Then
 * the folder DIR is listed with "*" and with "F1?.BIN", and a pattern that
 * matches nothing.
 * Results at 0x80100000: [0] done marker [1] _96_init [2] acknowledge
 * event waited [3] complete event waited [4] acknowledge events counted by
 * TestEvent after Init (1) [5] first DequeueCdIntr [6] second [7]
 * EnqueueCdIntr [8] entries of "*" [9] entries of "F1?.BIN" [10] firstfile
 * of "NONE*" [14] _get_errno after it [12] entries of the root [13] GetStat
 * after the re-enqueue waited ([11] is main's result, start.S).
 * Entries of "*" from 0x80100400: 20-byte name, size, first sector.
 */
#include "kcalls.h"

typedef struct direntry {
    char name[20];
    u32 attr;
    u32 size;
    u32 next;
    u32 head;
    char system[4];
} direntry;

#define CD_INDEX (*(volatile u8 *)0xBF801800u)
#define CD_REG1  (*(volatile u8 *)0xBF801801u)
#define CD_CLASS 0xF0000003u
#define LIST     ((volatile u32 *)0x80100400u)
#define LIST_MAX 64

u32 k_cd_init(void);
u32 k_enqueue_cd_intr(void);
u32 k_dequeue_cd_intr(void);
direntry *k_firstfile(const char *pattern, direntry *out);
direntry *k_nextfile(direntry *out);

static void cd_send(u32 cmd)
{
    CD_INDEX = 0;
    CD_REG1 = (u8)cmd;
}

static u32 count_entries(const char *pattern, u32 keep)
{
    direntry e;
    u32 n = 0, i;
    direntry *p = k_firstfile(pattern, &e);
    while (p && n < LIST_MAX) {
        if (keep) {
            volatile u32 *out = LIST + n * 7;
            for (i = 0; i < 5; i++)
                out[i] = ((const u32 *)e.name)[i];
            out[5] = e.size;
            out[6] = e.head;
        }
        n++;
        p = k_nextfile(&e);
    }
    return n;
}

int main(void)
{
    u32 ack, done, n;
    RESULTS[0] = 0x43444556u;   /* "CDEV" */
    RESULTS[1] = k_cd_init();
    k_syscall(1);
    ack = k_open_event(CD_CLASS, 0x0010, 0x2000, 0);
    done = k_open_event(CD_CLASS, 0x0020, 0x2000, 0);
    k_enable_event(ack);
    k_enable_event(done);
    k_syscall(2);

    cd_send(0x01);              /* GetStat: acknowledge only */
    RESULTS[2] = k_wait_event(ack);
    cd_send(0x0A);              /* Init: acknowledge, then complete */
    RESULTS[3] = k_wait_event(done);
    for (n = 0; k_test_event(ack); n++)
        ;
    RESULTS[4] = n;

    RESULTS[5] = k_dequeue_cd_intr();
    RESULTS[6] = k_dequeue_cd_intr();
    RESULTS[7] = k_enqueue_cd_intr();
    cd_send(0x01);
    RESULTS[13] = k_wait_event(ack);

    RESULTS[8] = count_entries("cdrom:\\DIR\\*", 1);
    RESULTS[9] = count_entries("cdrom:\\DIR\\F1?.BIN", 0);
    RESULTS[10] = (u32)k_firstfile("cdrom:\\DIR\\NONE*", (direntry *)0x80100300u);
    RESULTS[14] = k_get_errno();
    RESULTS[12] = count_entries("cdrom:\\*", 0);
    RESULTS[0] = MARK_DONE;
    return 0;
}
