/*
 * The kernel's CD-ROM interrupt record and the asynchronous CD calls.
 *
 * A0:A2 EnqueueCdIntr links the record at priority 0 (before the kernel's
 * device record), unmasks the CD-ROM line and turns the controller's
 * interrupts on; A0:A3 DequeueCdIntr unlinks it.
 *
 * On a CD-ROM interrupt the record reads the controller's interrupt type,
 * keeps the response bytes (kernel_cd_response, kernel_cd_response_len; the
 * first is the drive status, kernel_cd_status), acknowledges the controller
 * and the line, and delivers class 0xF0000003 with the descriptor of the type:
 *   1 data ready 0x0040, 2 complete 0x0020, 3 acknowledge 0x0010,
 *   4 data end 0x0080, 5 error 0x8000.
 * The controller's register bank is restored before the record returns.
 *
 * The asynchronous calls (A0:78 CdAsyncSeekL, A0:7C CdAsyncGetStatus,
 * A0:7E CdAsyncReadSector, A0:81 CdAsyncSetMode) send their first command
 * and return 1 (0 while another one runs or for a bad argument); the record
 * then steps the call on at every interrupt:
 *   seek     SetLoc -> SeekL -> its completion
 *   status   GetStat; the status byte is stored at the call's pointer
 *   mode     SetMode
 *   read     SetMode(mode) -> ReadN from the last seek position; every
 *            data-ready sector is moved by DMA channel 3 to the buffer
 *            (2048 bytes, 2340 with mode bit 0x20) before the acknowledge;
 *            after the last one Pause -> its completion
 * A call ends with one complete event (0x0020): the closing INT2's own for
 * a seek and a read, one delivered after the acknowledge's event for status
 * and mode. A mode other than double speed makes the ROM's polled reads
 * set their own mode again first (kernel_cd_mode_changed). An error
 * interrupt ends the call with its own error event
 * (0x8000); A0:94 CdromGetInt5errCode gives that interrupt's status and
 * error bytes. While a call runs the drive is the call's: other data-ready
 * sectors are not read out.
 */
#include "bios_kernel.h"
#include "bios_calls.h"
#include "bios_services.h"

#define CD_STEP_SETLOC      1   /* seek: SetLoc acknowledged -> SeekL */
#define CD_STEP_SEEK_ACK    2
#define CD_STEP_SEEK_END    3
#define CD_STEP_STATUS      4
#define CD_STEP_MODE        5
#define CD_STEP_READ_MODE   6   /* read: SetMode acknowledged -> ReadN */
#define CD_STEP_READ_ACK    7
#define CD_STEP_READ_DATA   8
#define CD_STEP_PAUSE_ACK   9
#define CD_STEP_PAUSE_END   10

#define CD_CMD_SEEKL        0x15
#define CD_MODE_WHOLE       0x20   /* 2340-byte sectors */
#define CD_DMA_WAIT         0x100000u
#define CD_RAM_BYTES        0x200000u

u32 kernel_cd_last_int;        /* type of the last interrupt taken, 0 = none */
u32 kernel_cd_int_count;       /* CD-ROM interrupts taken by the record */
u32 kernel_cd_status;          /* first response byte of the last interrupt */
u32 kernel_cd_response_len;
u8 kernel_cd_response[KERNEL_CD_RESPONSE_MAX];
u32 kernel_cd_async_step;      /* step of the running call, 0 = none */
u32 kernel_cd_async_ends;      /* calls ended: completed */
u32 kernel_cd_async_errors;    /* calls ended by an error */
u32 kernel_cd_sectors_moved;   /* sectors the read calls moved */
u32 kernel_cd_mode_changed;    /* an asynchronous call set a mode other than
                                  the polled reads' double speed */
static u8 kernel_cd_error[2];  /* status and error byte of the last INT5 */
static u8 kernel_cd_loc[3];
static u8 kernel_cd_mode;
static u32 kernel_cd_dst, kernel_cd_left, kernel_cd_words;
static int_record kernel_cd_record;

static u32 kernel_cd_spec(u32 type)
{
    if (type == CD_INT_DATA_READY)
        return EV_SPEC_CD_DATA_READY;
    if (type == CD_INT_COMPLETE)
        return EV_SPEC_CD_COMPLETE;
    if (type == CD_INT_ACK)
        return EV_SPEC_CD_ACK;
    if (type == CD_INT_END)
        return EV_SPEC_CD_DATA_END;
    return EV_SPEC_CD_ERROR;
}

/* Sends a command with its parameters (bank 0 left selected). */
static void kernel_cd_send(u32 cmd, const u8 *params, u32 count)
{
    u32 i;
    HW_REG8(HW_CD_INDEX) = 1;
    HW_REG8(HW_CD_REG3) = 0x40;          /* clear the parameter FIFO */
    HW_REG8(HW_CD_INDEX) = 0;
    for (i = 0; i < count; i++)
        HW_REG8(HW_CD_REG2) = params[i];
    HW_REG8(HW_CD_REG1) = (u8)cmd;
}

/* Moves the data-ready sector to the read call's buffer by DMA channel 3. */
static void kernel_cd_take_sector(void)
{
    u32 n;
    HW_REG8(HW_CD_INDEX) = 0;
    HW_REG8(HW_CD_REG3) = 0x80;          /* want data */
    for (n = 0; n < CD_DMA_WAIT && !(HW_REG8(HW_CD_INDEX) & CD_STAT_DRQSTS); n++)
        ;
    HW_REG32(HW_DMA_DPCR) |= 0x8000;
    HW_REG32(HW_DMA3_MADR) = kernel_cd_dst & 0x1FFFFFFCu;
    HW_REG32(HW_DMA3_BCR) = 0x00010000u | kernel_cd_words;
    HW_REG32(HW_DMA3_CHCR) = 0x11000000;
    for (n = 0; n < CD_DMA_WAIT && (HW_REG32(HW_DMA3_CHCR) & 0x01000000); n++)
        ;
    HW_REG8(HW_CD_REG3) = 0x00;
    kernel_cd_dst += kernel_cd_words * 4;
    kernel_cd_sectors_moved++;
}

/* Steps the running call on after an interrupt of this type; returns the
   completion descriptor to deliver after the interrupt's own, 0 = none. */
static u32 kernel_cd_async_next(u32 type)
{
    u32 step = kernel_cd_async_step;
    if (!step)
        return 0;
    if (type == CD_INT_ERROR) {
        kernel_cd_async_step = 0;
        kernel_cd_async_errors++;
        return 0;
    }
    if (type == CD_INT_ACK) {
        if (step == CD_STEP_SETLOC) {
            kernel_cd_async_step = CD_STEP_SEEK_ACK;
            kernel_cd_send(CD_CMD_SEEKL, 0, 0);
        } else if (step == CD_STEP_SEEK_ACK) {
            kernel_cd_async_step = CD_STEP_SEEK_END;
        } else if (step == CD_STEP_STATUS || step == CD_STEP_MODE) {
            if (step == CD_STEP_STATUS)
                *(volatile u8 *)kernel_cd_dst = (u8)kernel_cd_status;
            kernel_cd_async_step = 0;
            kernel_cd_async_ends++;
            return EV_SPEC_CD_COMPLETE;
        } else if (step == CD_STEP_READ_MODE) {
            kernel_cd_async_step = CD_STEP_READ_ACK;
            kernel_cd_send(CD_CMD_READN, 0, 0);
        } else if (step == CD_STEP_READ_ACK) {
            kernel_cd_async_step = CD_STEP_READ_DATA;
        } else if (step == CD_STEP_PAUSE_ACK) {
            kernel_cd_async_step = CD_STEP_PAUSE_END;
        }
        return 0;
    }
    if (type == CD_INT_DATA_READY && step == CD_STEP_READ_DATA) {
        /* the sector itself was taken before the acknowledge */
        if (--kernel_cd_left == 0) {
            kernel_cd_async_step = CD_STEP_PAUSE_ACK;
            kernel_cd_send(CD_CMD_PAUSE, 0, 0);
        }
        return 0;
    }
    if (type == CD_INT_COMPLETE && (step == CD_STEP_SEEK_END || step == CD_STEP_PAUSE_END)) {
        kernel_cd_async_step = 0;
        kernel_cd_async_ends++;
    }
    return 0;
}

static u32 kernel_cd_check(void)
{
    u32 bank, type, n = 0, extra = 0;
    if (!(HW_REG32(HW_I_STAT) & HW_REG32(HW_I_MASK) & (1u << IRQ_CDROM)))
        return 0;
    bank = HW_REG8(HW_CD_INDEX) & 3;
    HW_REG8(HW_CD_INDEX) = 1;
    type = HW_REG8(HW_CD_REG3) & 7;
    if (type) {
        while (n < KERNEL_CD_RESPONSE_MAX && (HW_REG8(HW_CD_INDEX) & CD_STAT_RSLRRDY))
            kernel_cd_response[n++] = HW_REG8(HW_CD_REG1);
        kernel_cd_response_len = n;
        kernel_cd_status = n ? kernel_cd_response[0] : 0;
        if (type == CD_INT_ERROR) {
            kernel_cd_error[0] = (u8)kernel_cd_status;
            kernel_cd_error[1] = n > 1 ? kernel_cd_response[1] : 0;
        }
        if (type == CD_INT_DATA_READY && kernel_cd_async_step == CD_STEP_READ_DATA)
            kernel_cd_take_sector();
        HW_REG8(HW_CD_INDEX) = 1;
        HW_REG8(HW_CD_REG3) = 0x07;
        extra = kernel_cd_async_next(type);
    }
    HW_REG8(HW_CD_INDEX) = (u8)bank;
    HW_REG32(HW_I_STAT) = ~(1u << IRQ_CDROM);
    if (type) {
        kernel_cd_last_int = type;
        kernel_cd_int_count++;
        kernel_deliver_event(EV_CLASS_HW(3), kernel_cd_spec(type));
        if (extra)
            kernel_deliver_event(EV_CLASS_HW(3), extra);
    }
    return 0;
}

/* A0:A2 EnqueueCdIntr(): returns 0. */
u32 kernel_enqueue_cd_intr(void)
{
    kernel_cd_record.first = (u32)kernel_cd_check;
    kernel_cd_record.second = 0;
    kernel_sys_enq_int_rp(0, &kernel_cd_record);
    HW_REG8(HW_CD_INDEX) = 1;
    HW_REG8(HW_CD_REG2) = 0x1F;
    HW_REG8(HW_CD_INDEX) = 0;
    HW_REG32(HW_I_MASK) |= 1u << IRQ_CDROM;
    return 0;
}

/* A0:A3 DequeueCdIntr(): returns 1 when the record was linked. */
u32 kernel_dequeue_cd_intr(void)
{
    return kernel_sys_deq_int_rp(0, &kernel_cd_record);
}

static u32 kernel_cd_irq_off(void)
{
    u32 sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr & ~1u));
    return sr;
}

static void kernel_cd_irq_restore(u32 sr)
{
    __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
}

/* Starts a call: links the record, sets the first step and sends the
   first command. The program's register bank is kept. */
static u32 kernel_cd_async_start(u32 step, u32 cmd, const u8 *params, u32 count)
{
    u32 sr = kernel_cd_irq_off(), bank;
    if (kernel_cd_async_step) {
        kernel_cd_irq_restore(sr);
        return 0;
    }
    if (cmd == CD_CMD_SETMODE && params[0] != CD_MODE_SPEED2)
        kernel_cd_mode_changed = 1;
    bank = HW_REG8(HW_CD_INDEX) & 3;
    kernel_enqueue_cd_intr();
    kernel_cd_async_step = step;
    kernel_cd_send(cmd, params, count);
    HW_REG8(HW_CD_INDEX) = (u8)bank;
    kernel_cd_irq_restore(sr);
    return 1;
}

/* A0:78 CdAsyncSeekL(msf): msf points at minute, second, sector (BCD). */
u32 kernel_cd_async_seek_l(const u8 *msf)
{
    if (!msf || kernel_cd_async_step)
        return 0;
    kernel_cd_loc[0] = msf[0];
    kernel_cd_loc[1] = msf[1];
    kernel_cd_loc[2] = msf[2];
    return kernel_cd_async_start(CD_STEP_SETLOC, CD_CMD_SETLOC, kernel_cd_loc, 3);
}

/* A0:7C CdAsyncGetStatus(dst): the status byte lands at dst. */
u32 kernel_cd_async_get_status(u8 *dst)
{
    if (!dst || kernel_cd_async_step)
        return 0;
    kernel_cd_dst = (u32)dst;
    return kernel_cd_async_start(CD_STEP_STATUS, CD_CMD_GETSTAT, 0, 0);
}

/* A0:81 CdAsyncSetMode(mode). */
u32 kernel_cd_async_set_mode(u32 mode)
{
    if (kernel_cd_async_step)
        return 0;
    kernel_cd_mode = (u8)mode;
    return kernel_cd_async_start(CD_STEP_MODE, CD_CMD_SETMODE, &kernel_cd_mode, 1);
}

/* A0:7E CdAsyncReadSector(count, dst, mode): count sectors from the last
   seek position to the word-aligned dst; mode is the drive mode byte. A
   buffer that would run past the end of RAM is refused. */
u32 kernel_cd_async_read_sector(u32 count, u32 *dst, u32 mode)
{
    u32 words = (mode & CD_MODE_WHOLE) ? 585 : 512;
    if (!count || !dst || ((u32)dst & 3) || kernel_cd_async_step ||
        count > CD_RAM_BYTES / 2048 ||
        ((u32)dst & 0x1FFFFFFFu) + count * words * 4 > CD_RAM_BYTES)
        return 0;
    kernel_cd_mode = (u8)mode;
    kernel_cd_dst = (u32)dst;
    kernel_cd_left = count;
    kernel_cd_words = words;
    return kernel_cd_async_start(CD_STEP_READ_MODE, CD_CMD_SETMODE, &kernel_cd_mode, 1);
}

/* 1 while an asynchronous call runs (for the ROM's polled CD calls). */
u32 kernel_cd_async_busy(void)
{
    return kernel_cd_async_step != 0;
}

/* A0:94 CdromGetInt5errCode(status, code): the last error interrupt's status
   and error bytes; returns 1. */
u32 kernel_cd_get_int5_err_code(u8 *status, u8 *code)
{
    if (status)
        *status = kernel_cd_error[0];
    if (code)
        *code = kernel_cd_error[1];
    return 1;
}

/* A0:96 AddCDROMDevice, A0:97 AddMemCardDevice: the "cdrom:" and memory
   card devices are built into the file calls; returns 1. */
u32 kernel_device_built_in(void)
{
    return 1;
}
