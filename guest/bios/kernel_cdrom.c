/*
 * The kernel's CD-ROM interrupt record: A0:A2 EnqueueCdIntr links it at
 * priority 0 (before the kernel's device record), unmasks the CD-ROM line
 * and turns the controller's interrupts on; A0:A3 DequeueCdIntr unlinks it.
 *
 * On a CD-ROM interrupt the record reads the controller's interrupt type,
 * keeps the response bytes (kernel_cd_response, kernel_cd_response_len; the
 * first is the drive status, kernel_cd_status), acknowledges the controller
 * and the line, and delivers class 0xF0000003 with the descriptor of the type:
 *   1 data ready 0x0040, 2 complete 0x0020, 3 acknowledge 0x0010,
 *   4 data end 0x0080, 5 error 0x8000.
 * A data-ready sector is not read out (the file device reads by polling).
 * The controller's register bank is restored before the record returns.
 */
#include "bios_kernel.h"
#include "bios_calls.h"
#include "bios_services.h"

u32 kernel_cd_last_int;        /* type of the last interrupt taken, 0 = none */
u32 kernel_cd_int_count;       /* CD-ROM interrupts taken by the record */
u32 kernel_cd_status;          /* first response byte of the last interrupt */
u32 kernel_cd_response_len;
u8 kernel_cd_response[KERNEL_CD_RESPONSE_MAX];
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

static u32 kernel_cd_check(void)
{
    u32 bank, type, n = 0;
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
        HW_REG8(HW_CD_REG3) = 0x07;
    }
    HW_REG8(HW_CD_INDEX) = (u8)bank;
    HW_REG32(HW_I_STAT) = ~(1u << IRQ_CDROM);
    if (type) {
        kernel_cd_last_int = type;
        kernel_cd_int_count++;
        kernel_deliver_event(EV_CLASS_HW(3), kernel_cd_spec(type));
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
