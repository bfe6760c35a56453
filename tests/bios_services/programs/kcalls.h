/* The kernel calls of the service test programs (kcalls.S) and the result
   block the host reads: word 0 entry marker, the last word used done marker. */
#ifndef BIOS_SERVICES_KCALLS_H
#define BIOS_SERVICES_KCALLS_H

/* Gives the test programs C prototypes for kernel calls and two fixed memory windows shared with
   the host. A program takes its inputs from PARAMS, makes the calls and stores what they return in
   RESULTS. sio_main.c declares several of these functions again, so a prototype changed here must
   change there too, or the types conflict. */
typedef unsigned int u32;
typedef unsigned char u8;

/* child_main.c repeats this address without including this header, so both must move together. */
#define RESULTS  ((volatile u32 *)0x80100000u)
/* Starts 0x100 bytes above RESULTS, so PARAMS[0] is RESULTS[64]: a program storing that far must
   copy its parameters first. */
#define PARAMS   ((volatile u32 *)0x80100100u)   /* placed by the host */
#define MARK_DONE 0x444F4E45u                    /* "DONE" */

void *k_malloc(u32 n);
void k_free(void *p);
void *k_calloc(u32 n, u32 size);
void *k_realloc(void *p, u32 n);
void k_init_heap(void *addr, u32 size);
int k_putchar(int c);
int k_puts(const char *s);
int k_printf(const char *fmt, ...);
u32 k_a0_unknown_b5(void);
u32 k_set_rcnt(u32 cls, u32 target, u32 mode);
u32 k_get_rcnt(u32 cls);
u32 k_start_rcnt(u32 cls);
u32 k_stop_rcnt(u32 cls);
u32 k_reset_rcnt(u32 cls);
u32 k_open_event(u32 cls, u32 spec, u32 mode, void *handler);
u32 k_close_event(u32 ev);
u32 k_wait_event(u32 ev);
u32 k_test_event(u32 ev);
u32 k_enable_event(u32 ev);
void k_return_from_exception(void);
u32 k_set_default_exit(void);
u32 k_set_custom_exit(u32 *buf);
int k_b0_putchar(int c);
u32 k_get_errno(void);
u32 k_change_clear_pad(u32 flag);
u32 k_b0_unknown_5f(void);
u32 k_sys_enq_int_rp(u32 priority, u32 *record);
u32 k_sys_deq_int_rp(u32 priority, u32 *record);
u32 k_change_clear_rcnt(u32 counter, u32 flag);
u32 k_c0_unknown_1f(void);
u32 k_syscall(u32 code);
u32 k_pad_init_start_old(u32 type, volatile u32 *buttons);
u32 k_pad_get_old(void);
u32 k_cd_remove(void);
u32 k_todigit(u32 c);
u32 k_strtoul(const char *s, const char **end, u32 base);
u32 k_strtol(const char *s, const char **end, u32 base);

char *k_strtok(char *s, const char *delim);
void k_qsort(void *base, u32 count, u32 width, int (*cmp)(const void *, const void *));
/* The array must already be in cmp's order; k_lsearch also takes unsorted words. */
void *k_bsearch(const void *key, void *base, u32 count, u32 width,
                int (*cmp)(const void *, const void *));
void *k_lsearch(const void *key, void *base, u32 count, u32 width,
                int (*cmp)(const void *, const void *));
const char *k_atob(const char *s, u32 *num);
/* The double comes back as its raw 64 bits: 1.5 is 0x3FF8000000000000, stored as low word 0 and
   high word 0x3FF80000. */
unsigned long long k_strtod(const char *s, const char **end);
unsigned long long k_atof(const char *s);
void *k_alloc_kernel_memory(u32 size);
u32 k_free_kernel_memory(void *p);
u32 k_card_info(u32 port);
/* The read completes later, so buf must stay in place and unread until k_card_wait or the card
   event reports the end. */
u32 k_card_read(u32 port, u32 frame, void *buf);
u32 k_card_status(u32 slot);
u32 k_card_wait(u32 slot);
u32 k_set_conf(u32 events, u32 threads, u32 stack);
u32 k_get_conf(u32 *events, u32 *threads, u32 *stack);

void k_exit_old(u32 code);
void k_exit(u32 code);
u32 k_getc(u32 fd);
u32 k_putc(u32 c, u32 fd);
u32 k_getchar(void);
char *k_gets(char *buf);
u32 k_b0_getchar(void);
char *k_b0_gets(char *buf);
u32 k_gpu_dw(u32 x, u32 y, u32 w, u32 h, const u32 *src);
u32 k_gpu_mem2vram(u32 x, u32 y, u32 w, u32 h, const u32 *src);
u32 k_gpu_send_gp1(u32 cmd);
u32 k_gpu_cw(u32 cmd);
u32 k_gpu_cwp(const u32 *src, u32 count);
/* Each packet's header holds its word count in the top 8 bits and the next packet's address in the
   low 24; 0xFFFFFF ends the list. */
u32 k_gpu_linked_list(const u32 *src);
u32 k_gpu_abort_dma(void);
u32 k_gpu_status(void);
u32 k_gpu_sync(void);
u32 k_set_mem_size(u32 mb);
u32 k_system_info(u32 index);
u32 k_rename(const char *from, const char *to);
u32 k_erase(const char *name);
u32 k_undelete(const char *name);
u32 k_file_error(u32 fd);
/* When creating, mode also carries the size in blocks from bit 16: 0x0200 | (2 << 16) is
   0x00020200 for two blocks. */
u32 k_open(const char *name, u32 mode);
u32 k_read(u32 fd, void *buf, u32 n);
u32 k_write(u32 fd, const void *buf, u32 n);
u32 k_close(u32 fd);
u32 k_format(const char *name);

#endif
