/*
 * The card calls as SDK code uses them: a call starts the transfer and
 * returns, the program waits for the card events (class 0xF4000001: 0x0004
 * done, 0x8000 error, 0x0100 no card, 0x2000 new card; class 0xF0000011
 * with 0x0004 as well). Slot 1 holds a card, slot 2 none. _card_info,
 * _card_write of a frame from the seed's pattern, _card_read of it and of
 * the frame the host filled, _card_info again, the calls on the empty slot
 * and refused arguments.
 * Results at 0x80100000 ([11] is main's result, start.S); an end is 1 done,
 * 2 error, 3 no card, 4 new card, 0 none within the limit:
 * [0] done marker [1] _card_info accepted [2] event seen before interrupts
 * were back on [3] info's end [4] _card_write accepted [5] a second call
 * while it waits [6] the write's end [7] its hardware-class event
 * [8] _card_read of the frame accepted [9] its end [10] the frame matches
 * [12] _card_read of the host's frame [13] its end [14] _card_info again:
 * its end [15] _card_read on slot 2 accepted [16] its end [17] _card_info
 * on slot 2: its end [18] port 0x20 refused [19] frame 1024 refused
 * [20] null buffer refused [21] a _card_write taken with interrupts off,
 * then format of "bu00:": the format's result [22] the write's done event
 * seen before interrupts were back on (the file device ran it first).
 */
#include "kcalls.h"
#include "card_calls_params.h"

#define SW_CLASS 0xF4000001u
#define HW_CLASS 0xF0000011u
#define WAIT_LIMIT 4000000u

u32 k_init_card(u32 pad_enable);
u32 k_start_card(void);
u32 k_card_info(u32 port);
u32 k_card_read(u32 port, u32 sector, void *buf);
u32 k_card_write(u32 port, u32 sector, const void *buf);
u32 k_format(const char *name);

static u32 ev[4], ev_hw;
static u8 frame[128];

/* Drops events left from earlier calls. */
static void clear_events(void)
{
    u32 i;
    for (i = 0; i < 4; i++)
        k_test_event(ev[i]);
    k_test_event(ev_hw);
}

static u32 wait_end(void)
{
    u32 n, i;
    for (n = 0; n < WAIT_LIMIT; n++)
        for (i = 0; i < 4; i++)
            if (k_test_event(ev[i]))
                return i + 1;
    return 0;
}

int main(void)
{
    static const u32 specs[4] = {0x0004, 0x8000, 0x0100, 0x2000};
    u32 i, seed = PARAMS[0], same = 1;
    volatile u8 *back = (volatile u8 *)CARD_BUF_BACK;
    RESULTS[0] = 0x43415244u;   /* "CARD" */
    k_syscall(1);
    for (i = 0; i < 4; i++) {
        ev[i] = k_open_event(SW_CLASS, specs[i], 0x2000, 0);
        k_enable_event(ev[i]);
    }
    ev_hw = k_open_event(HW_CLASS, 0x0004, 0x2000, 0);
    k_enable_event(ev_hw);
    k_init_card(1);
    k_start_card();
    RESULTS[1] = k_card_info(0x00);
    for (i = 0; i < 20000; i++)
        ;
    RESULTS[2] = k_test_event(ev[0]) | k_test_event(ev[3]);
    k_syscall(2);
    RESULTS[3] = wait_end();

    for (i = 0; i < 128; i++)
        frame[i] = (u8)card_pattern_next(&seed);
    clear_events();
    RESULTS[4] = k_card_write(0x00, CARD_WRITE_FRAME, frame);
    RESULTS[5] = k_card_read(0x00, 0, (void *)CARD_BUF_HOST);
    RESULTS[6] = wait_end();
    RESULTS[7] = k_test_event(ev_hw);

    clear_events();
    RESULTS[8] = k_card_read(0x00, CARD_WRITE_FRAME, (void *)CARD_BUF_BACK);
    RESULTS[9] = wait_end();
    for (i = 0; i < 128; i++)
        if (back[i] != frame[i])
            same = 0;
    RESULTS[10] = same;

    clear_events();
    RESULTS[12] = k_card_read(0x00, CARD_HOST_FRAME, (void *)CARD_BUF_HOST);
    RESULTS[13] = RESULTS[12] ? wait_end() : 0;
    clear_events();
    RESULTS[14] = k_card_info(0x00) ? wait_end() : 0;

    clear_events();
    RESULTS[15] = k_card_read(0x10, 0, frame);
    RESULTS[16] = RESULTS[15] ? wait_end() : 0;
    clear_events();
    RESULTS[17] = k_card_info(0x10) ? wait_end() : 0;
    RESULTS[18] = k_card_read(0x20, 0, frame);
    RESULTS[19] = k_card_write(0x00, 1024, frame);
    RESULTS[20] = k_card_read(0x00, 0, 0);

    /* A request still waiting when the file device moves frames runs first. */
    seed = PARAMS[0] + 1;
    for (i = 0; i < 128; i++)
        frame[i] = (u8)card_pattern_next(&seed);
    clear_events();
    k_syscall(1);
    k_card_write(0x00, CARD_ORDER_FRAME, frame);
    RESULTS[21] = k_format("bu00:");
    RESULTS[22] = k_test_event(ev[0]);
    k_syscall(2);
    RESULTS[0] = MARK_DONE;
    return 0;
}
