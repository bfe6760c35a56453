/*
 * The A0, B0 and C0 call tables the dispatchers in kernel_entry.S index
 * with the function number. Slots without a function hold
 * kernel_call_unknown, which returns 0.
 */
#include "bios_kernel.h"
#include "bios_calls.h"

#pragma GCC diagnostic ignored "-Woverride-init"

/* Turns a function's address into the word a table slot holds. The address is a link-time
   constant, so the tables are plain initialised data and need no setup code before the first call.
   The cast also drops the function's type, so the compiler can't notice a slot that names a
   function with the wrong arguments; that match has to be checked by hand. */
#define FN(f) ((u32)(f))

/* Stays apart from the three per-table fillers below: it is put by name into one slot,
   C0_ENQ_SYSCALL, while each filler covers the unassigned numbers of its own table. */
extern void kernel_call_unknown(void);
extern void kernel_a0_unknown(void);
extern void kernel_b0_unknown(void);
extern void kernel_c0_unknown(void);
/* These declarations, and those that follow, exist only to give FN an address. Most say (void)
   whatever the function really takes: kernel_strncmp has three parameters and kernel_open_thread
   takes pc, sp and gp. Nothing here may call a function through them, as no arguments would be
   passed. A header with the real prototype of one of them can't be included in this file either,
   because C rejects the two conflicting declarations. */
u32 kernel_malloc(void); u32 kernel_free(void); u32 kernel_calloc(void);
u32 kernel_realloc(void); u32 kernel_init_heap(void);
u32 kernel_set_rcnt(void); u32 kernel_get_rcnt(void); u32 kernel_start_rcnt(void);
u32 kernel_stop_rcnt(void); u32 kernel_reset_rcnt(void);
u32 kernel_sys_enq_int_rp(void); u32 kernel_sys_deq_int_rp(void);
u32 kernel_enqueue_timer_irqs(void); u32 kernel_init_def_int(void);
u32 kernel_change_clear_rcnt(void); u32 kernel_change_clear_pad(void);
u32 kernel_set_irq_auto_ack(void); u32 kernel_free_evcb_slot(void);
/* "Free" is an adjective in this name: the function only looks for an unused TCB and returns its
   index, or 0xFFFFFFFF when there is none. It neither releases nor reserves one, so two calls in a
   row with no OpenThread between them give the same index. */
u32 kernel_free_tcb_slot(void);
/* kernel_rom_links.S: entries that continue in ROM code. */
u32 kernel_link_putchar(void); u32 kernel_link_puts(void); u32 kernel_link_printf(void);
u32 kernel_link_system_error(void); u32 kernel_link_system_error_exception(void);
/* The open, lseek, read, write and close entries sit in both the A0 and the B0 table, as do
   putchar, puts, getchar and gets. A change to one of them therefore reaches programs through
   either table. */
u32 kernel_link_open(void); u32 kernel_link_load(void); u32 kernel_link_exec(void);
u32 kernel_link_load_exec(void);
u32 kernel_link_lseek(void);
u32 kernel_link_read(void);
u32 kernel_link_write(void);
u32 kernel_link_close(void);
u32 kernel_link_format(void);
u32 kernel_link_firstfile(void);
u32 kernel_link_nextfile(void);
u32 kernel_link_erase(void);
u32 kernel_link_init_pad(void);
u32 kernel_link_start_pad(void);
u32 kernel_link_stop_pad(void);
u32 kernel_link_pad_init_start_old(void);
u32 kernel_link_pad_get_old(void);
u32 kernel_link_init_card(void);
u32 kernel_link_start_card(void);
u32 kernel_link_stop_card(void);
u32 kernel_link_card_read(void);
u32 kernel_link_card_write(void);
u32 kernel_link_card_info(void);
/* Fills three A0 slots: A0_CDINIT, A0_96_INIT and A0_CD_INIT_SUB. Its counterpart
   kernel_dequeue_cd_intr likewise serves A0_CDREMOVE, A0_96_REMOVE and A0_DEQ_CD_INTR, so neither
   function can tell by which number it was called. */
u32 kernel_link_cd_init(void);
u32 kernel_enqueue_cd_intr(void); u32 kernel_dequeue_cd_intr(void);
u32 kernel_cd_async_seek_l(void); u32 kernel_cd_async_get_status(void);
u32 kernel_cd_async_read_sector(void); u32 kernel_cd_async_set_mode(void);
/* One function answers for both A0_ADD_CD_DEV and A0_ADD_CARD_DEV. */
u32 kernel_cd_get_int5_err_code(void); u32 kernel_device_built_in(void);
u32 kernel_link_cd_get_lbn(void); u32 kernel_link_cd_read_sector(void);
u32 kernel_link_cd_get_status(void);

/* Defined without static so that code in other files can set it; this file only reads it. It
   starts at 0, which already means no error. */
u32 kernel_errno;              /* last error of a file call (B0:54 _get_errno) */
u32 kernel_unknown_calls[3];   /* calls of numbers without a function: A0, B0, C0 */
/* Indexed like kernel_unknown_calls: 0 for A0, 1 for B0, 2 for C0. Both arrays start at 0, and 0
   is also a possible function number, so an entry here means something only when the count of the
   same table is not 0. */
u32 kernel_unknown_last[3];    /* the last such number of each table */
extern void kernel_change_thread(void);
u32 kernel_strlen(void); int kernel_strcmp(void); int kernel_strncmp(void);
char *kernel_strcpy(void); char *kernel_strncpy(void); char *kernel_strcat(void);
char *kernel_strncat(void); char *kernel_strchr(void); char *kernel_strrchr(void);
char *kernel_strpbrk(void); u32 kernel_strspn(void); u32 kernel_strcspn(void);
char *kernel_strstr(void); int kernel_toupper(void); int kernel_tolower(void);
void *kernel_memcpy(void); void *kernel_memmove(void); void *kernel_memset(void);
/* kernel_bcopy takes the source first and kernel_memmove the destination first, so the two can't
   share a slot although one calls the other. kernel_strchr and kernel_strrchr do serve A0_INDEX
   and A0_RINDEX as well, since the arguments are the same there. */
int kernel_memcmp(void); void *kernel_memchr(void); void kernel_bcopy(void);
void kernel_bzero(void); int kernel_bcmp(void); int kernel_abs(void);
/* kernel_atoi also fills A0_ATOL, as kernel_abs fills A0_LABS: int and long are both 32 bits wide
   on this machine, so one function gives the right result for both. */
int kernel_atoi(void); int kernel_rand(void); void kernel_srand(void);
/* kernel_strtoul is entered for A0_STRTOL too, so signed and unsigned conversions run the same
   code and return the same 32 bits. */
u32 kernel_todigit(void); u32 kernel_strtoul(void);
u32 kernel_flush_cache(void);
u32 kernel_b0_deliver_event(void); u32 kernel_open_event(void);
u32 kernel_close_event(void); u32 kernel_wait_event(void);
u32 kernel_test_event(void); u32 kernel_enable_event(void);
u32 kernel_disable_event(void); u32 kernel_undeliver_event(void);
u32 kernel_open_thread(void); u32 kernel_close_thread(void);
u32 kernel_reset_entry_int(void); u32 kernel_hook_entry_int(void);
/* Needed ahead of the tables because the references form a circle: kernel_b0_table holds the
   addresses of these two functions, and they return the addresses of kernel_c0_table and
   kernel_b0_table. */
u32 kernel_get_c0_table(void); u32 kernel_get_b0_table(void);
u32 kernel_get_errno(void);
/* Linked last: kernel_convert.c, kernel_sort_search.c, kernel_memory.c,
   kernel_card_wait.c, kernel_config.c. */
u32 kernel_atof(void); u32 kernel_atob(void); u32 kernel_strtod(void);
u32 kernel_strtok(void); u32 kernel_qsort(void); u32 kernel_lsearch(void);
/* This pair uses the same kernel_malloc and kernel_free as the A0 slots, but exchanges the heap
   bounds around the call. A block must go back through the pair it came from. */
u32 kernel_bsearch(void); u32 kernel_alloc_kernel_memory(void);
u32 kernel_free_kernel_memory(void); u32 kernel_card_status(void);
u32 kernel_card_wait(void); u32 kernel_set_conf(void); u32 kernel_get_conf(void);
/* kernel_rom_links_late.S, linked last too. */
u32 kernel_link_exit(void); u32 kernel_link_getchar(void); u32 kernel_link_gets(void);
u32 kernel_link_getc(void); u32 kernel_link_putc(void); u32 kernel_link_gpu_dw(void);
u32 kernel_link_gpu_mem2vram(void); u32 kernel_link_gpu_send_gp1(void);
u32 kernel_link_gpu_cw(void); u32 kernel_link_gpu_cwp(void);
u32 kernel_link_gpu_linked_list(void); u32 kernel_link_gpu_abort_dma(void);
u32 kernel_link_gpu_status(void); u32 kernel_link_gpu_sync(void);
u32 kernel_link_set_mem_size(void); u32 kernel_link_system_info(void);
u32 kernel_link_rename(void); u32 kernel_link_undelete(void);
u32 kernel_link_file_error(void);

/* The range line is a GNU extension that first gives every slot the filler; each later line then
   overrides one slot. It has to stay first, because the last initialiser of an index wins and a
   range further down would wipe the entries above it. With the override warning turned off, two
   names with the same number also pass silently and the lower line takes effect. A number of
   A0_COUNT or more is a compile error. */
const u32 kernel_a0_table[A0_COUNT] = {
    [0 ... A0_COUNT - 1] = FN(kernel_a0_unknown),
    [A0_OPEN] = FN(kernel_link_open),
    [A0_LSEEK] = FN(kernel_link_lseek),
    [A0_READ] = FN(kernel_link_read),
    [A0_WRITE] = FN(kernel_link_write),
    [A0_CLOSE] = FN(kernel_link_close),
    [A0_CARD_INFO] = FN(kernel_link_card_info),
    [A0_EXIT_OLD] = FN(kernel_link_exit),
    [A0_EXIT] = FN(kernel_link_exit),
    [A0_GETC] = FN(kernel_link_getc),
    [A0_PUTC] = FN(kernel_link_putc),
    [A0_GETCHAR] = FN(kernel_link_getchar),
    [A0_GETS] = FN(kernel_link_gets),
    [A0_GPU_DW] = FN(kernel_link_gpu_dw),
    [A0_GPU_MEM2VRAM] = FN(kernel_link_gpu_mem2vram),
    [A0_GPU_SEND_GP1] = FN(kernel_link_gpu_send_gp1),
    [A0_GPU_CW] = FN(kernel_link_gpu_cw),
    [A0_GPU_CWP] = FN(kernel_link_gpu_cwp),
    [A0_GPU_LINKED_LIST] = FN(kernel_link_gpu_linked_list),
    [A0_GPU_ABORT_DMA] = FN(kernel_link_gpu_abort_dma),
    [A0_GPU_STATUS] = FN(kernel_link_gpu_status),
    [A0_GPU_SYNC] = FN(kernel_link_gpu_sync),
    [A0_SET_MEM_SIZE] = FN(kernel_link_set_mem_size),
    [A0_SYSTEM_INFO] = FN(kernel_link_system_info),
    [A0_ABS] = FN(kernel_abs),
    [A0_LABS] = FN(kernel_abs),
    [A0_TODIGIT] = FN(kernel_todigit),
    [A0_ATOF] = FN(kernel_atof),
    [A0_STRTOUL] = FN(kernel_strtoul),
    [A0_STRTOL] = FN(kernel_strtoul),
    [A0_ATOI] = FN(kernel_atoi),
    [A0_ATOL] = FN(kernel_atoi),
    [A0_ATOB] = FN(kernel_atob),
    [A0_SETJMP] = FN(kernel_setjmp),
    [A0_LONGJMP] = FN(kernel_longjmp),
    [A0_STRCAT] = FN(kernel_strcat),
    [A0_STRNCAT] = FN(kernel_strncat),
    [A0_STRCMP] = FN(kernel_strcmp),
    [A0_STRNCMP] = FN(kernel_strncmp),
    [A0_STRCPY] = FN(kernel_strcpy),
    [A0_STRNCPY] = FN(kernel_strncpy),
    [A0_STRLEN] = FN(kernel_strlen),
    [A0_INDEX] = FN(kernel_strchr),
    [A0_RINDEX] = FN(kernel_strrchr),
    [A0_STRCHR] = FN(kernel_strchr),
    [A0_STRRCHR] = FN(kernel_strrchr),
    [A0_STRPBRK] = FN(kernel_strpbrk),
    [A0_STRSPN] = FN(kernel_strspn),
    [A0_STRCSPN] = FN(kernel_strcspn),
    [A0_STRTOK] = FN(kernel_strtok),
    [A0_STRSTR] = FN(kernel_strstr),
    [A0_TOUPPER] = FN(kernel_toupper),
    [A0_TOLOWER] = FN(kernel_tolower),
    [A0_BCOPY] = FN(kernel_bcopy),
    [A0_BZERO] = FN(kernel_bzero),
    [A0_BCMP] = FN(kernel_bcmp),
    [A0_MEMCPY] = FN(kernel_memcpy),
    [A0_MEMSET] = FN(kernel_memset),
    [A0_MEMMOVE] = FN(kernel_memmove),
    [A0_MEMCMP] = FN(kernel_memcmp),
    [A0_MEMCHR] = FN(kernel_memchr),
    [A0_RAND] = FN(kernel_rand),
    [A0_SRAND] = FN(kernel_srand),
    [A0_QSORT] = FN(kernel_qsort),
    [A0_STRTOD] = FN(kernel_strtod),
    [A0_MALLOC] = FN(kernel_malloc),
    [A0_FREE] = FN(kernel_free),
    [A0_LSEARCH] = FN(kernel_lsearch),
    [A0_BSEARCH] = FN(kernel_bsearch),
    [A0_CALLOC] = FN(kernel_calloc),
    [A0_REALLOC] = FN(kernel_realloc),
    [A0_INITHEAP] = FN(kernel_init_heap),
    [A0_PUTCHAR] = FN(kernel_link_putchar),
    [A0_PUTS] = FN(kernel_link_puts),
    [A0_PRINTF] = FN(kernel_link_printf),
    [A0_SYSERR_EXC] = FN(kernel_link_system_error_exception),
    [A0_LOAD] = FN(kernel_link_load),
    [A0_EXEC] = FN(kernel_link_exec),
    [A0_FLUSHCACHE] = FN(kernel_flush_cache),
    [A0_LOADEXEC] = FN(kernel_link_load_exec),
    [A0_SET_CONF] = FN(kernel_set_conf),
    [A0_GET_CONF] = FN(kernel_get_conf),
    [A0_SYSTEMERROR] = FN(kernel_link_system_error),
    [A0_CDINIT] = FN(kernel_link_cd_init),
    [A0_CDREMOVE] = FN(kernel_dequeue_cd_intr),
    [A0_96_INIT] = FN(kernel_link_cd_init),
    [A0_96_REMOVE] = FN(kernel_dequeue_cd_intr),
    [A0_ENQ_CD_INTR] = FN(kernel_enqueue_cd_intr),
    [A0_DEQ_CD_INTR] = FN(kernel_dequeue_cd_intr),
    [A0_CD_ASYNC_SEEKL] = FN(kernel_cd_async_seek_l),
    [A0_CD_ASYNC_GETSTATUS] = FN(kernel_cd_async_get_status),
    [A0_CD_ASYNC_READSECTOR] = FN(kernel_cd_async_read_sector),
    [A0_CD_ASYNC_SETMODE] = FN(kernel_cd_async_set_mode),
    [A0_CD_INT5_ERR_CODE] = FN(kernel_cd_get_int5_err_code),
    [A0_CD_INIT_SUB] = FN(kernel_link_cd_init),
    [A0_ADD_CD_DEV] = FN(kernel_device_built_in),
    [A0_ADD_CARD_DEV] = FN(kernel_device_built_in),
    [A0_CD_GETLBN] = FN(kernel_link_cd_get_lbn),
    [A0_CD_READSECTOR] = FN(kernel_link_cd_read_sector),
    [A0_CD_GETSTATUS] = FN(kernel_link_cd_get_status),
};

/* Built like the A0 table, with its own filler. The order of the lines is free apart from the
   range, since each designator names its slot: B0_CARD_WRITE may stand before B0_CARD_READ
   whatever their numbers are. */
const u32 kernel_b0_table[B0_COUNT] = {
    [0 ... B0_COUNT - 1] = FN(kernel_b0_unknown),
    [B0_ALLOC_KERNEL_MEMORY] = FN(kernel_alloc_kernel_memory),
    [B0_FREE_KERNEL_MEMORY] = FN(kernel_free_kernel_memory),
    [B0_OPEN] = FN(kernel_link_open),
    [B0_LSEEK] = FN(kernel_link_lseek),
    [B0_READ] = FN(kernel_link_read),
    [B0_WRITE] = FN(kernel_link_write),
    [B0_CLOSE] = FN(kernel_link_close),
    [B0_FORMAT] = FN(kernel_link_format),
    [B0_FIRSTFILE] = FN(kernel_link_firstfile),
    [B0_NEXTFILE] = FN(kernel_link_nextfile),
    [B0_ERASE] = FN(kernel_link_erase),
    [B0_INITPAD] = FN(kernel_link_init_pad),
    [B0_STARTPAD] = FN(kernel_link_start_pad),
    [B0_STOPPAD] = FN(kernel_link_stop_pad),
    [B0_PAD_INIT_START_OLD] = FN(kernel_link_pad_init_start_old),
    [B0_PAD_GET_OLD] = FN(kernel_link_pad_get_old),
    [B0_INITCARD] = FN(kernel_link_init_card),
    [B0_STARTCARD] = FN(kernel_link_start_card),
    [B0_STOPCARD] = FN(kernel_link_stop_card),
    [B0_CARD_WRITE] = FN(kernel_link_card_write),
    [B0_CARD_READ] = FN(kernel_link_card_read),
    [B0_SETRCNT] = FN(kernel_set_rcnt),
    [B0_GETRCNT] = FN(kernel_get_rcnt),
    [B0_STARTRCNT] = FN(kernel_start_rcnt),
    [B0_STOPRCNT] = FN(kernel_stop_rcnt),
    [B0_RESETRCNT] = FN(kernel_reset_rcnt),
    [B0_DELIVEREVENT] = FN(kernel_b0_deliver_event),
    [B0_OPENEVENT] = FN(kernel_open_event),
    [B0_CLOSEEVENT] = FN(kernel_close_event),
    [B0_WAITEVENT] = FN(kernel_wait_event),
    [B0_TESTEVENT] = FN(kernel_test_event),
    [B0_ENABLEEVENT] = FN(kernel_enable_event),
    [B0_DISABLEEVENT] = FN(kernel_disable_event),
    [B0_OPENTHREAD] = FN(kernel_open_thread),
    [B0_CLOSETHREAD] = FN(kernel_close_thread),
    [B0_CHANGETHREAD] = FN(kernel_change_thread),
    [B0_RETURNFROMEXCEPTION] = FN(kernel_return_from_exception),
    [B0_RESETENTRYINT] = FN(kernel_reset_entry_int),
    [B0_HOOKENTRYINT] = FN(kernel_hook_entry_int),
    [B0_UNDELIVEREVENT] = FN(kernel_undeliver_event),
    [B0_PUTCHAR] = FN(kernel_link_putchar),
    [B0_PUTS] = FN(kernel_link_puts),
    [B0_GET_ERRNO] = FN(kernel_get_errno),
    [B0_GETC0TABLE] = FN(kernel_get_c0_table),
    [B0_GETB0TABLE] = FN(kernel_get_b0_table),
    [B0_CHANGECLEARPAD] = FN(kernel_change_clear_pad),
    [B0_CARD_STATUS] = FN(kernel_card_status),
    [B0_CARD_WAIT] = FN(kernel_card_wait),
    [B0_GETCHAR] = FN(kernel_link_getchar),
    [B0_GETS] = FN(kernel_link_gets),
    [B0_RENAME] = FN(kernel_link_rename),
    [B0_UNDELETE] = FN(kernel_link_undelete),
    [B0_FILE_ERROR] = FN(kernel_link_file_error),
};

/* C0_ENQ_SYSCALL is listed although it has no function of its own: without the line the slot would
   hold kernel_c0_unknown instead of kernel_call_unknown. */
const u32 kernel_c0_table[C0_COUNT] = {
    [0 ... C0_COUNT - 1] = FN(kernel_c0_unknown),
    [C0_ENQ_TIMER_IRQS] = FN(kernel_enqueue_timer_irqs),
    [C0_ENQ_SYSCALL] = FN(kernel_call_unknown),
    [C0_SYSENQINTRP] = FN(kernel_sys_enq_int_rp),
    [C0_SYSDEQINTRP] = FN(kernel_sys_deq_int_rp),
    [C0_FREE_EVCB_SLOT] = FN(kernel_free_evcb_slot),
    [C0_FREE_TCB_SLOT] = FN(kernel_free_tcb_slot),
    [C0_CHANGECLEARRCNT] = FN(kernel_change_clear_rcnt),
    [C0_INITDEFINT] = FN(kernel_init_def_int),
    [C0_SETIRQAUTOACK] = FN(kernel_set_irq_auto_ack),
};

/* B0:56 GetC0Table / B0:57 GetB0Table: the table addresses. */
u32 kernel_get_c0_table(void)
{
    /* The address is that of the live table and not of a copy, and as a plain u32 it no longer
       carries the const. A slot lies at 4 times its function number: C0:05 is at offset 0x14. A
       word stored there changes what the dispatcher finds for that number. */
    return (u32)kernel_c0_table;
}

u32 kernel_get_b0_table(void)
{
    /* Slots are found in the same way: B0:57, this very function, is at 0x57 * 4 = 0x15C from the
       returned address. */
    return (u32)kernel_b0_table;
}

/* B0:54 _get_errno: the last file call's error (0 = none). */
u32 kernel_get_errno(void)
{
    /* Reading does not clear the value, so repeated calls return the same error until a file call
       stores another. */
    return kernel_errno;
}
