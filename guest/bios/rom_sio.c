/*
 * Controllers and memory cards on the first serial port (SIO0).
 *
 * Pads: B0:12 InitPAD(buf1, size1, buf2, size2) names the two ports'
 * buffers, B0:13 StartPAD hands rom_pad_vblank to the kernel's VBlank
 * record (and unmasks VBlank), B0:14 StopPAD takes it back. At every VBlank
 * each port's pad is read: buffer byte 0 is 0x00 when a pad answered
 * (0xFF when none did), byte 1 its ID (0x41 digital), then the data bytes
 * (buttons first, 0 = pressed), as many as the ID announces and the buffer
 * holds.
 *
 * B0:15 (the older pad start, type and button word address) reads both
 * pads into buffers of its own and, at every VBlank, stores in the word the
 * pads' buttons as they send them (0 = pressed, so 0xFFFF with nothing
 * pressed): pad 1 in bits 0-15, pad 2 in bits 16-31, each the first data
 * byte in bits 8-15 and the second in bits 0-7 (0xFFFF for a port without
 * a pad). The word is 0 until the first VBlank has read the pads, which is
 * what callers wait for before they invert it themselves. B0:16 returns the
 * last such word.
 *
 * Cards: B0:4A InitCARD, B0:4B StartCARD, B0:4C StopCARD keep the state
 * the card calls need; B0:4F _card_read(port, sector, buf) and B0:4E
 * _card_write(port, sector, buf) move one 128-byte frame (port 0x00 is
 * slot 1, 0x10 slot 2) and A0:AB _card_info(port) probes the card. A call
 * only takes the request: it returns 1 when accepted, 0 for a bad port or
 * sector or while an earlier request is still waiting. The transfer runs
 * at the next VBlank (the call hands rom_sio_vblank to the kernel's VBlank
 * record and unmasks VBlank), and afterwards its outcome is delivered with
 * the classes 0xF4000001 (software) and 0xF0000011 (hardware): descriptor
 * 0x0004 done, 0x2000 new card (info only), 0x0100 no card, 0x8000 error.
 * The "bu00:"/"bu10:" file device moves its frames at once (a request
 * still waiting is run first, so the order of transfers is kept).
 *
 * Every exchange polls: STAT bit 1 for the reply byte, I_STAT bit 7 for the
 * device's acknowledge, both bounded.
 */
#include "bios_boot.h"
#include "bios_services.h"

#define SIO_DATA  HW_REG8(0x1F801040)
#define SIO_STAT  HW_REG16(0x1F801044)
#define SIO_MODE  HW_REG16(0x1F801048)
#define SIO_CTRL  HW_REG16(0x1F80104A)
#define SIO_BAUD  HW_REG16(0x1F80104E)
#define SIO_WAIT  4000u       /* polls for a reply byte (1,088 cycles away) */
#define SIO_ACK_WAIT 400u     /* polls for the acknowledge (170 cycles later) */

u32 rom_pad_buf[2], rom_pad_size[2];
u32 rom_pad_started;
u32 rom_pad_old_dest;         /* B0:15's button word, 0 = none */
u32 rom_pad_old_word;         /* what was stored there last */
static u8 rom_pad_old_data[2][36];
u32 rom_card_started;
u32 rom_card_last_status;     /* end status byte of the last card transfer */
u32 rom_sio_timeouts;         /* exchanges that got no reply or acknowledge */

/* Exchanges one byte; *acked = 1 when the device acknowledged it. The last
   byte of a transaction is not acknowledged (sio_xfer_last). */
static u8 sio_xfer_wait(u8 out, u32 *acked, u32 ack_wait)
{
    u32 n = 0;
    u8 in;
    SIO_DATA = out;
    while (!(SIO_STAT & 2)) {
        if (++n > SIO_WAIT) {
            rom_sio_timeouts++;
            *acked = 0;
            return 0xFF;
        }
    }
    in = SIO_DATA;
    n = 0;
    while (!(HW_REG32(HW_I_STAT) & (1u << IRQ_SIO0))) {
        if (++n > ack_wait) {
            *acked = 0;
            return in;
        }
    }
    HW_REG32(HW_I_STAT) = ~(1u << IRQ_SIO0);
    SIO_CTRL = SIO_CTRL | 0x10;
    *acked = 1;
    return in;
}

static u8 sio_xfer(u8 out, u32 *acked)
{
    return sio_xfer_wait(out, acked, SIO_ACK_WAIT);
}

static u8 sio_xfer_last(u8 out)
{
    u32 ack;
    return sio_xfer_wait(out, &ack, 0);
}

static void sio_select(u32 slot)
{
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    SIO_CTRL = 0;
    SIO_CTRL = 0x1003 | (slot << 13);
}

static void sio_deselect(void)
{
    SIO_CTRL = 0;
}

/* Reads the pad of one port into its buffer. */
static void pad_read(u32 slot)
{
    u8 *buf = (u8 *)rom_pad_buf[slot];
    u32 size = rom_pad_size[slot], ack = 0, i, n;
    u8 id;
    if (!buf || size < 2)
        return;
    sio_select(slot);
    sio_xfer(0x01, &ack);
    if (!ack) {
        sio_deselect();
        buf[0] = 0xFF;
        return;
    }
    id = sio_xfer(0x42, &ack);
    if (ack)
        sio_xfer(0x00, &ack);           /* 0x5A */
    n = (id & 0x0F) * 2;
    if (n == 0)
        n = 32;
    for (i = 0; i < n && ack; i++) {
        u8 b = i + 1 < n ? sio_xfer(0x00, &ack) : sio_xfer_last(0x00);
        if (2 + i < size)
            buf[2 + i] = b;
    }
    sio_deselect();
    buf[0] = 0x00;
    buf[1] = id;
}

static void card_run_pending(void);

/* The VBlank service: the pads once StartPAD ran, then a waiting card
   request. */
void rom_sio_vblank(void)
{
    if (rom_pad_started) {
        pad_read(0);
        pad_read(1);
        if (rom_pad_old_dest) {
            u32 w = 0, i;
            for (i = 0; i < 2; i++) {
                const u8 *b = rom_pad_old_data[i];
                const u32 raw = b[0] == 0x00 ? (((u32)b[2] << 8) | b[3]) : 0xFFFFu;
                w |= raw << (16 * i);
            }
            rom_pad_old_word = w;
            *(u32 *)rom_pad_old_dest = w;
        }
    }
    card_run_pending();
}

static void sio_vblank_hook(void)
{
    kernel_vblank_service = (u32)rom_sio_vblank;
    HW_REG32(HW_I_MASK) |= 1u << IRQ_VBLANK;
}

u32 rom_init_pad(u32 buf1, u32 size1, u32 buf2, u32 size2)
{
    u32 i;
    rom_pad_old_dest = 0;
    rom_pad_buf[0] = buf1;
    rom_pad_size[0] = size1;
    rom_pad_buf[1] = buf2;
    rom_pad_size[1] = size2;
    for (i = 0; i < 2; i++) {
        u8 *b = (u8 *)rom_pad_buf[i];
        if (b && rom_pad_size[i] >= 2) {
            b[0] = 0xFF;
            b[1] = 0;
        }
    }
    return 2;
}

u32 rom_start_pad(void)
{
    rom_pad_started = 1;
    sio_vblank_hook();
    return 1;
}

/* B0:15 (type, button word): the type is not looked at. A null or
   misaligned word address only starts the pads. */
u32 rom_pad_init_start_old(u32 type, u32 dest)
{
    (void)type;
    rom_init_pad((u32)rom_pad_old_data[0], sizeof rom_pad_old_data[0],
                 (u32)rom_pad_old_data[1], sizeof rom_pad_old_data[1]);
    rom_pad_old_word = 0;
    rom_pad_old_dest = (dest & 3) ? 0 : dest;
    if (rom_pad_old_dest)
        *(u32 *)rom_pad_old_dest = 0;
    return rom_start_pad();
}

/* B0:16: the button word of the last VBlank. */
u32 rom_pad_get_old(void)
{
    return rom_pad_old_word;
}

u32 rom_stop_pad(void)
{
    rom_pad_started = 0;
    return 1;
}

u32 rom_init_card(u32 pad_enable)
{
    (void)pad_enable;
    rom_card_started = 0;
    return 1;
}

u32 rom_start_card(void)
{
    rom_card_started = 1;
    return 1;
}

u32 rom_stop_card(void)
{
    rom_card_started = 0;
    return 1;
}

#define CARD_SW       0xF4000001u
#define CARD_HW       0xF0000011u
#define CARD_DONE     0x0004u
#define CARD_NEW      0x2000u
#define CARD_NONE     0x0100u
#define CARD_ERROR    0x8000u

static void card_event(u32 spec)
{
    kernel_b0_deliver_event(CARD_SW, spec);
    kernel_b0_deliver_event(CARD_HW, spec);
}

/* One frame read (write = 0) or written; returns the event descriptor. */
static u32 card_frame(u32 slot, u32 frame, u8 *buf, u32 write, u32 *flag)
{
    u32 ack = 0, i, sr = rom_irq_off(), spec = CARD_ERROR;
    u8 chk = (u8)((frame >> 8) ^ (frame & 0xFF)), st;
    sio_select(slot);
    sio_xfer(0x81, &ack);
    if (!ack) {
        spec = CARD_NONE;
        goto out;
    }
    *flag = sio_xfer(write ? 0x57 : 0x52, &ack);
    sio_xfer(0x00, &ack);
    sio_xfer(0x00, &ack);
    sio_xfer((u8)(frame >> 8), &ack);
    sio_xfer((u8)frame, &ack);
    if (!ack)
        goto out;
    if (write) {
        for (i = 0; i < 128; i++) {
            sio_xfer(buf[i], &ack);
            chk ^= buf[i];
        }
        sio_xfer(chk, &ack);
        sio_xfer(0x00, &ack);
        sio_xfer(0x00, &ack);
        st = sio_xfer_last(0x00);
    } else {
        u8 got;
        sio_xfer(0x00, &ack);
        sio_xfer(0x00, &ack);
        sio_xfer(0x00, &ack);                       /* frame high echoed */
        sio_xfer(0x00, &ack);                       /* frame low echoed */
        for (i = 0; i < 128; i++) {
            buf[i] = sio_xfer(0x00, &ack);
            chk ^= buf[i];
        }
        got = sio_xfer(0x00, &ack);
        st = sio_xfer_last(0x00);
        if (got != chk)
            st = 0x4E;
    }
    rom_card_last_status = st;
    if (st == 0x47)
        spec = CARD_DONE;
out:
    sio_deselect();
    rom_irq_restore(sr);
    return spec;
}

#define CARD_FRAMES 1024u
#define CARD_OP_READ  1
#define CARD_OP_WRITE 2
#define CARD_OP_INFO  3

static u8 rom_card_scratch[128];
u32 rom_card_pending;         /* waiting request: CARD_OP_*, 0 = none */
u32 rom_card_done_count;      /* requests run (their events delivered) */
static u32 card_pending_slot, card_pending_frame;
static u8 *card_pending_buf;

static u32 card_slot(u32 port)
{
    return (port & 0x0F) == 0 && (port >> 4) <= 1 ? port >> 4 : 2;
}

/* Takes a request; 1 when accepted. */
static u32 card_request(u32 op, u32 port, u32 frame, u8 *buf)
{
    u32 slot = card_slot(port), sr;
    if (slot > 1 || frame >= CARD_FRAMES || !buf)
        return 0;
    sr = rom_irq_off();
    if (rom_card_pending) {
        rom_irq_restore(sr);
        return 0;
    }
    card_pending_slot = slot;
    card_pending_frame = frame;
    card_pending_buf = buf;
    rom_card_pending = op;
    sio_vblank_hook();
    rom_irq_restore(sr);
    return 1;
}

/* Runs the waiting request, if any, and delivers its outcome. The request
   is cleared first, so an event handler may start the next one. */
static void card_run_pending(void)
{
    u32 op = rom_card_pending, flag = 0, spec;
    if (!op)
        return;
    rom_card_pending = 0;
    spec = card_frame(card_pending_slot, card_pending_frame, card_pending_buf,
                      op == CARD_OP_WRITE, &flag);
    if (op == CARD_OP_INFO && spec == CARD_DONE && (flag & 0x08))
        spec = CARD_NEW;
    rom_card_done_count++;
    card_event(spec);
}

u32 rom_card_read(u32 port, u32 sector, u32 buf)
{
    return card_request(CARD_OP_READ, port, sector, (u8 *)buf);
}

u32 rom_card_write(u32 port, u32 sector, u32 buf)
{
    return card_request(CARD_OP_WRITE, port, sector, (u8 *)buf);
}

/* Probes the card by reading its frame 0 into a scratch buffer. */
u32 rom_card_info(u32 port)
{
    return card_request(CARD_OP_INFO, port, 0, rom_card_scratch);
}

/* The frame calls for the card file device (rom_card_fs.c): 1 on success. */
u32 rom_card_frame_io(u32 slot, u32 frame, u8 *buf, u32 write)
{
    u32 flag = 0, sr = rom_irq_off();
    card_run_pending();
    rom_irq_restore(sr);
    return card_frame(slot, frame, buf, write, &flag) == CARD_DONE;
}

/* B0:5C _card_status(slot): 1 when no request of the slot waits, else the
   waiting request's kind: 2 read, 4 write, 8 info. 0 for a bad slot. */
u32 rom_card_status(u32 slot)
{
    u32 op = rom_card_pending;
    if (slot > 1)
        return 0;
    if (!op || card_pending_slot != slot)
        return 1;
    return op == CARD_OP_READ ? 2 : op == CARD_OP_WRITE ? 4 : 8;
}

/* B0:5D _card_wait(slot): runs the slot's waiting request now (its events
   are delivered as at VBlank), so the wait ends whether or not interrupts
   are enabled; returns 1 (0 for a bad slot). */
u32 rom_card_wait(u32 slot)
{
    u32 sr;
    if (slot > 1)
        return 0;
    sr = rom_irq_off();
    if (rom_card_pending && card_pending_slot == slot)
        card_run_pending();
    rom_irq_restore(sr);
    return 1;
}
