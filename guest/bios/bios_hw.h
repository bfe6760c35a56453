/*
 * Console hardware registers the BIOS touches, with the bits it uses.
 * Usable from C and from assembly (the C parts are guarded).
 */
#ifndef OPENBIOS_HW_H
#define OPENBIOS_HW_H

/* Memory control: expansion bases, bus delays, RAM size. */
#define HW_EXP1_BASE      0x1F801000
#define HW_EXP2_BASE      0x1F801004
#define HW_EXP1_DELAY     0x1F801008
#define HW_EXP3_DELAY     0x1F80100C
#define HW_BIOS_DELAY     0x1F801010
#define HW_SPU_DELAY      0x1F801014
#define HW_CDROM_DELAY    0x1F801018
#define HW_EXP2_DELAY     0x1F80101C
#define HW_COM_DELAY      0x1F801020
#define HW_RAM_SIZE       0x1F801060

/* Interrupt controller: status (write 0 to a bit to acknowledge it) and mask. */
#define HW_I_STAT         0x1F801070
#define HW_I_MASK         0x1F801074
#define IRQ_LINE_COUNT    11
#define IRQ_VBLANK        0
#define IRQ_GPU           1
#define IRQ_CDROM         2
#define IRQ_DMA           3
#define IRQ_TMR0          4
#define IRQ_TMR1          5
#define IRQ_TMR2          6
#define IRQ_SIO0          7
#define IRQ_SIO1          8
#define IRQ_SPU           9
#define IRQ_LIGHTPEN      10

/* DMA control and interrupt registers; channel 3 is the CD-ROM. */
#define HW_DMA3_MADR      0x1F8010B0
#define HW_DMA3_BCR       0x1F8010B4
#define HW_DMA3_CHCR      0x1F8010B8
#define HW_DMA_DPCR       0x1F8010F0
#define HW_DMA_DICR       0x1F8010F4

/* Root counters n = 0..2: value, mode, target at 0x1F801100 + 0x10 n. */
#define HW_TIMER_BASE     0x1F801100

/* CD-ROM controller: four byte ports, bank chosen by the index port. */
#define HW_CD_INDEX       0x1F801800  /* write: bank 0..3; read: status */
#define HW_CD_REG1        0x1F801801  /* bank 0: command; bank 1 read: response */
#define HW_CD_REG2        0x1F801802  /* bank 0: parameter; bank 1: irq enable; read: data */
#define HW_CD_REG3        0x1F801803  /* bank 0: request; bank 1: irq flags (ack) */
#define CD_STAT_PRMEMPT   0x08        /* parameter FIFO empty */
#define CD_STAT_PRMWRDY   0x10        /* parameter FIFO not full */
#define CD_STAT_RSLRRDY   0x20        /* response FIFO not empty */
#define CD_STAT_DRQSTS    0x40        /* data FIFO not empty */
#define CD_STAT_BUSYSTS   0x80        /* command being transmitted */
#define CD_INT_DATA_READY 1
#define CD_INT_COMPLETE   2
#define CD_INT_ACK        3
#define CD_INT_END        4
#define CD_INT_ERROR      5
#define CD_DRIVE_LID_OPEN 0x10        /* drive status byte: lid open (no disc) */
#define CD_CMD_GETSTAT    0x01
#define CD_CMD_SETLOC     0x02
#define CD_CMD_READN      0x06
#define CD_CMD_PAUSE      0x09
#define CD_CMD_INIT       0x0A
#define CD_CMD_SETMODE    0x0E
#define CD_MODE_SPEED2    0x80        /* double speed */

/* GPU ports. */
#define HW_GPU_GP0        0x1F801810
#define HW_GPU_GP1        0x1F801814
#define GPU_STAT_CMD_READY   0x04000000u   /* ready for a command word */
#define GPU_STAT_DMA_DIR     0x60000000u   /* the DMA direction field */

/* DMA channel 2, the GPU. */
#define HW_DMA2_MADR      0x1F8010A0
#define HW_DMA2_BCR       0x1F8010A4
#define HW_DMA2_CHCR      0x1F8010A8
#define DMA_CHCR_BUSY     0x01000000u

/* COP0 status register bits. */
#define SR_IEC            0x00000001
#define SR_IEP            0x00000004
#define SR_IM2            0x00000400
#define SR_BEV            0x00400000

#ifndef __ASSEMBLER__
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef int i32;

#define HW_REG32(a) (*(volatile u32 *)(0xA0000000u | (a)))
#define HW_REG16(a) (*(volatile u16 *)(0xA0000000u | (a)))
/* Boot report port (expansion region 2; the console has nothing there).
   When the disc cannot be booted the BIOS prints the reason on the tty,
   writes its code (BOOT_REPORT_*: rom_boot_error's values, and
   BOOT_REPORT_NO_CNF) here as a byte, and reads the port back: a host that
   ends the run then answers BOOT_REPORT_ENDS and the BIOS ends the guest run
   (pc 0, as a returning program does); any other answer halts the BIOS in
   rom_halt. The runtime's side is core/bus.h (bus_boot_report_*). */
#define HW_BOOT_REPORT    0x1F802080
#define BOOT_REPORT_NO_CNF 9
#define BOOT_REPORT_ENDS  0x5A

#define HW_REG8(a)  (*(volatile u8 *)(0xA0000000u | (a)))
#endif

#endif
