/*
 * The low-level CD calls. Booted from its disc (DATA.BIN, SUB\INNER.BIN):
 * CdGetLbn of two files and of a missing one, CdReadSector into an aligned
 * and an odd buffer, CdGetStatus; then the asynchronous calls, each waited
 * for through its complete or error event (class 0xF0000003): a seek and a
 * read of CD_ASYNC_COUNT sectors (other calls refused while it runs, the
 * data-ready events counted by a handler), a whole-sector read, GetStat and
 * SetMode. Started with PARAMS[0] = 1 at the development entry with no
 * disc, the lookups and reads fail and the asynchronous calls end with the
 * error event.
 * Results at 0x80100000 ([11] is main's result, start.S):
 * [0] done marker [1] _96_init [2] lbn of DATA.BIN [3] of SUB\INNER.BIN
 * [4] of a missing file [5] CdReadSector [6] the odd-buffer read
 * [7] CdGetStatus [8] CdAsyncSeekL [9] its end (1 complete, 2 error,
 * 0 none) [10] CdAsyncReadSector [12] CdAsyncGetStatus while the read runs
 * [13] CdReadSector while it runs [14] CdGetLbn while it runs [15] the
 * read's end [16] data-ready events during the read [17] whole-sector seek
 * end [18] whole-sector read accepted [19] its end [20] CdAsyncGetStatus
 * [21] its end [22] the status byte it stored [23] CdAsyncSetMode [24] its
 * end [25] a read of 0 sectors [26] a read to a misaligned buffer
 * [27] AddCDROMDevice [28] CdromGetInt5errCode status byte [29] its error
 * byte [30] CdReadSector after the whole-sector read (2048-byte sectors
 * again) [31] CdReadSector that would run past the end of RAM [32]
 * CdAsyncReadSector that would.
 */
#include "kcalls.h"
#include "cd_calls_params.h"

#define CD_CLASS 0xF0000003u
#define WAIT_LIMIT 4000000u

u32 k_cd_init(void);
u32 k_cd_async_seek_l(const u8 *msf);
u32 k_cd_async_get_status(u8 *dst);
u32 k_cd_async_read_sector(u32 count, void *dst, u32 mode);
u32 k_cd_async_set_mode(u32 mode);
u32 k_cd_int5_err_code(u8 *status, u8 *code);
u32 k_add_cd_device(void);
u32 k_cd_get_lbn(const char *name);
u32 k_cd_read_sector(u32 count, u32 lba, void *buf);
u32 k_cd_get_status(void);

static u32 ev_done, ev_error;
static volatile u32 data_ready_count;
static u8 status_byte;

static void on_data_ready(void)
{
    data_ready_count++;
}

/* Drops events left from earlier calls. */
static void clear_events(void)
{
    k_test_event(ev_done);
    k_test_event(ev_error);
}

/* 1 complete, 2 error, 0 neither within the limit. */
static u32 wait_end(void)
{
    u32 n;
    for (n = 0; n < WAIT_LIMIT; n++) {
        if (k_test_event(ev_done))
            return 1;
        if (k_test_event(ev_error))
            return 2;
    }
    return 0;
}

static u8 bcd(u32 v)
{
    return (u8)(((v / 10) << 4) | (v % 10));
}

/* Seeks to lba and waits; the end as wait_end. */
static u32 seek_to(u32 lba, u32 *accepted)
{
    u8 msf[3];
    u32 pos = lba + 150;
    msf[0] = bcd(pos / 4500);
    msf[1] = bcd((pos / 75) % 60);
    msf[2] = bcd(pos % 75);
    clear_events();
    *accepted = k_cd_async_seek_l(msf);
    return *accepted ? wait_end() : 0;
}

int main(void)
{
    u32 lba, ok, ready;
    u8 st = 0, code = 0;
    const u32 no_disc = PARAMS[0];
    RESULTS[0] = 0x43444341u;   /* "CDCA" */
    RESULTS[1] = k_cd_init();
    k_syscall(1);
    ev_done = k_open_event(CD_CLASS, 0x0020, 0x2000, 0);
    ev_error = k_open_event(CD_CLASS, 0x8000, 0x2000, 0);
    ready = k_open_event(CD_CLASS, 0x0040, 0x1000, (void *)on_data_ready);
    k_enable_event(ev_done);
    k_enable_event(ev_error);
    k_enable_event(ready);
    k_syscall(2);

    lba = k_cd_get_lbn("\\DATA.BIN;1");
    RESULTS[2] = lba;
    RESULTS[3] = k_cd_get_lbn("cdrom:\\sub\\INNER.BIN;1");
    RESULTS[4] = k_cd_get_lbn("\\NONE.BIN;1");
    RESULTS[5] = k_cd_read_sector(CD_READ_COUNT, lba, (void *)CD_BUF_SYNC);
    RESULTS[6] = k_cd_read_sector(CD_ODD_COUNT, lba + CD_ODD_FIRST, (void *)CD_BUF_ODD);
    RESULTS[7] = k_cd_get_status();
    if (no_disc)
        lba = 16;

    RESULTS[9] = seek_to(lba + CD_SEEK_FIRST, &ok);
    RESULTS[8] = ok;
    clear_events();
    data_ready_count = 0;
    RESULTS[10] = k_cd_async_read_sector(CD_ASYNC_COUNT, (void *)CD_BUF_ASYNC, 0x80);
    RESULTS[12] = k_cd_async_get_status(&st);
    RESULTS[13] = k_cd_read_sector(1, lba, (void *)CD_BUF_SYNC);
    RESULTS[14] = k_cd_get_lbn("\\DATA.BIN;1");
    RESULTS[15] = RESULTS[10] ? wait_end() : 0;
    RESULTS[16] = data_ready_count;

    RESULTS[17] = seek_to(lba + CD_WHOLE_FIRST, &ok);
    clear_events();
    RESULTS[18] = k_cd_async_read_sector(CD_WHOLE_COUNT, (void *)CD_BUF_WHOLE, 0xA0);
    RESULTS[19] = RESULTS[18] ? wait_end() : 0;
    RESULTS[30] = k_cd_read_sector(CD_AFTER_COUNT, lba + CD_AFTER_FIRST, (void *)CD_BUF_AFTER);

    clear_events();
    RESULTS[20] = k_cd_async_get_status(&status_byte);
    RESULTS[21] = RESULTS[20] ? wait_end() : 0;
    RESULTS[22] = status_byte;
    clear_events();
    RESULTS[23] = k_cd_async_set_mode(0x80);
    RESULTS[24] = RESULTS[23] ? wait_end() : 0;
    RESULTS[25] = k_cd_async_read_sector(0, (void *)CD_BUF_ASYNC, 0x80);
    RESULTS[26] = k_cd_async_read_sector(1, (void *)(CD_BUF_ASYNC + 2), 0x80);
    RESULTS[31] = k_cd_read_sector(2, lba, (void *)CD_BUF_RAM_END);
    RESULTS[32] = k_cd_async_read_sector(2, (void *)CD_BUF_RAM_END, 0x80);
    RESULTS[27] = k_add_cd_device();
    k_cd_int5_err_code(&st, &code);
    RESULTS[28] = st;
    RESULTS[29] = code;
    RESULTS[0] = MARK_DONE;
    return 0;
}
