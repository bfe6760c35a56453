/*
 * The kernel's call tables: the function numbers a program puts in t1 (r9)
 * before it jumps to 0xA0, 0xB0 or 0xC0. The numbers are the console's usual
 * ones; a number with no entry here returns 0 without doing anything.
 * Usable from C and from assembly.
 */
#ifndef OPENBIOS_CALLS_H
#define OPENBIOS_CALLS_H

/* A0 table: string, memory and conversion functions, non-local jumps. */
#define A0_OPEN         0x00
#define A0_LSEEK        0x01
#define A0_READ         0x02
#define A0_WRITE        0x03
#define A0_CLOSE        0x04
#define A0_EXIT_OLD     0x06   /* exit, older number */
#define A0_GETC         0x08
#define A0_PUTC         0x09
#define A0_ABS          0x0E
#define A0_LABS         0x0F
#define A0_TODIGIT      0x0A
#define A0_ATOF         0x0B
#define A0_STRTOUL      0x0C
#define A0_STRTOL       0x0D
#define A0_ATOI         0x10
#define A0_ATOL         0x11
#define A0_ATOB         0x12
#define A0_SETJMP       0x13
#define A0_LONGJMP      0x14
#define A0_STRCAT       0x15
#define A0_STRNCAT      0x16
#define A0_STRCMP       0x17
#define A0_STRNCMP      0x18
#define A0_STRCPY       0x19
#define A0_STRNCPY      0x1A
#define A0_STRLEN       0x1B
#define A0_INDEX        0x1C
#define A0_RINDEX       0x1D
#define A0_STRCHR       0x1E
#define A0_STRRCHR      0x1F
#define A0_STRPBRK      0x20
#define A0_STRSPN       0x21
#define A0_STRCSPN      0x22
#define A0_STRTOK       0x23
#define A0_STRSTR       0x24
#define A0_TOUPPER      0x25
#define A0_TOLOWER      0x26
#define A0_BCOPY        0x27
#define A0_BZERO        0x28
#define A0_BCMP         0x29
#define A0_MEMCPY       0x2A
#define A0_MEMSET       0x2B
#define A0_MEMMOVE      0x2C
#define A0_MEMCMP       0x2D
#define A0_MEMCHR       0x2E
#define A0_RAND         0x2F
#define A0_SRAND        0x30
#define A0_QSORT        0x31
#define A0_STRTOD       0x32
#define A0_MALLOC       0x33
#define A0_FREE         0x34
#define A0_LSEARCH      0x35
#define A0_BSEARCH      0x36
#define A0_CALLOC       0x37
#define A0_REALLOC      0x38
#define A0_INITHEAP     0x39
#define A0_EXIT         0x3A
#define A0_GETCHAR      0x3B
#define A0_PUTCHAR      0x3C
#define A0_GETS         0x3D
#define A0_PUTS         0x3E
#define A0_PRINTF       0x3F
#define A0_SYSERR_EXC   0x40   /* SystemErrorUnresolvedException */
#define A0_LOAD         0x42
#define A0_EXEC         0x43
#define A0_FLUSHCACHE   0x44
#define A0_GPU_DW       0x46   /* GPU_dw */
#define A0_GPU_MEM2VRAM 0x47   /* mem2vram (gpu_send_dma) */
#define A0_GPU_SEND_GP1 0x48   /* SendGPU */
#define A0_GPU_CW       0x49   /* GPU_cw */
#define A0_GPU_CWP      0x4A   /* GPU_cwp */
#define A0_GPU_LINKED_LIST 0x4B /* send_gpu_linked_list */
#define A0_GPU_ABORT_DMA 0x4C  /* gpu_abort_dma */
#define A0_GPU_STATUS   0x4D   /* GetGPUStatus */
#define A0_GPU_SYNC     0x4E   /* gpu_sync */
#define A0_LOADEXEC     0x51
#define A0_CDINIT       0x54   /* _96_init, older number */
#define A0_CDREMOVE     0x56   /* _96_remove, older number */
#define A0_96_INIT      0x71
#define A0_96_REMOVE    0x72
#define A0_CD_ASYNC_SEEKL      0x78   /* CdAsyncSeekL */
#define A0_CD_ASYNC_GETSTATUS  0x7C   /* CdAsyncGetStatus */
#define A0_CD_ASYNC_READSECTOR 0x7E   /* CdAsyncReadSector */
#define A0_CD_ASYNC_SETMODE    0x81   /* CdAsyncSetMode */
#define A0_CD_INT5_ERR_CODE    0x94   /* CdromGetInt5errCode */
#define A0_CD_INIT_SUB  0x95   /* CdInitSubFunc */
#define A0_ADD_CD_DEV   0x96   /* AddCDROMDevice */
#define A0_ADD_CARD_DEV 0x97   /* AddMemCardDevice */
#define A0_SET_CONF     0x9C   /* SetConf */
#define A0_GET_CONF     0x9D   /* GetConf */
#define A0_SET_MEM_SIZE 0x9F   /* SetMemSize */
#define A0_SYSTEMERROR  0xA1
#define A0_ENQ_CD_INTR  0xA2   /* EnqueueCdIntr */
#define A0_DEQ_CD_INTR  0xA3   /* DequeueCdIntr */
#define A0_CD_GETLBN    0xA4   /* CdGetLbn */
#define A0_CD_READSECTOR 0xA5  /* CdReadSector */
#define A0_CD_GETSTATUS 0xA6   /* CdGetStatus */
#define A0_CARD_INFO    0xAB
#define A0_SYSTEM_INFO  0xB4   /* GetSystemInfo */
#define A0_COUNT        0xC0   /* table size; numbers at or above return 0 */

/* B0 table: root counters, events, threads, exception exit, tty. */
#define B0_ALLOC_KERNEL_MEMORY 0x00
#define B0_FREE_KERNEL_MEMORY  0x01
#define B0_SETRCNT          0x02
#define B0_GETRCNT          0x03
#define B0_STARTRCNT        0x04
#define B0_STOPRCNT         0x05
#define B0_RESETRCNT        0x06
#define B0_DELIVEREVENT     0x07
#define B0_OPENEVENT        0x08
#define B0_CLOSEEVENT       0x09
#define B0_WAITEVENT        0x0A
#define B0_TESTEVENT        0x0B
#define B0_ENABLEEVENT      0x0C
#define B0_DISABLEEVENT     0x0D
#define B0_OPENTHREAD       0x0E
#define B0_CLOSETHREAD      0x0F
#define B0_CHANGETHREAD     0x10
#define B0_INITPAD          0x12
#define B0_STARTPAD         0x13
#define B0_STOPPAD          0x14
#define B0_PAD_INIT_START_OLD 0x15  /* the older pad start: a button word at VBlank */
#define B0_PAD_GET_OLD      0x16   /* that word */
#define B0_RETURNFROMEXCEPTION 0x17
#define B0_RESETENTRYINT    0x18
#define B0_HOOKENTRYINT     0x19
#define B0_UNDELIVEREVENT   0x20
#define B0_OPEN             0x32
#define B0_LSEEK            0x33
#define B0_READ             0x34
#define B0_WRITE            0x35
#define B0_CLOSE            0x36
#define B0_GETCHAR          0x3C
#define B0_PUTCHAR          0x3D
#define B0_GETS             0x3E
#define B0_PUTS             0x3F
#define B0_FORMAT           0x41
#define B0_FIRSTFILE        0x42
#define B0_NEXTFILE         0x43
#define B0_RENAME           0x44
#define B0_ERASE            0x45
#define B0_UNDELETE         0x46
#define B0_INITCARD         0x4A
#define B0_STARTCARD        0x4B
#define B0_STOPCARD         0x4C
#define B0_CARD_WRITE       0x4E
#define B0_CARD_READ        0x4F
#define B0_GET_ERRNO        0x54
#define B0_FILE_ERROR       0x55   /* GetLastFileError */
#define B0_GETC0TABLE       0x56
#define B0_GETB0TABLE       0x57
#define B0_CHANGECLEARPAD   0x5B
#define B0_CARD_STATUS      0x5C
#define B0_CARD_WAIT        0x5D
#define B0_COUNT            0x60

/* C0 table: the interrupt chain and kernel-internal services. */
#define C0_ENQ_TIMER_IRQS   0x00   /* EnqueueTimerAndVblankIrqs */
#define C0_ENQ_SYSCALL      0x01   /* EnqueueSyscallHandler */
#define C0_SYSENQINTRP      0x02
#define C0_SYSDEQINTRP      0x03
#define C0_FREE_EVCB_SLOT   0x04   /* get_free_EvCB_slot */
#define C0_FREE_TCB_SLOT    0x05   /* get_free_TCB_slot */
#define C0_CHANGECLEARRCNT  0x0A
#define C0_INITDEFINT       0x0C
#define C0_SETIRQAUTOACK    0x0D
#define C0_COUNT            0x20

/* SYSCALL function codes (a0). */
#define SYS_NOP             0
#define SYS_ENTER_CRITICAL  1
#define SYS_EXIT_CRITICAL   2
#define SYS_CHANGE_THREAD   3

#endif
