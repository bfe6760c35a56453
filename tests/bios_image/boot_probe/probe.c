/*
 * Boot probe: a program the BIOS boots through its development entry. It
 * exercises the kernel calls the runtime relies on and leaves one result
 * word per check in probe_results (0 = not reached), then returns; a host
 * reads the words once the program has reached the kit's exit loop.
 */
typedef unsigned int u32;

int k_setjmp(u32 *buf);
void k_longjmp(u32 *buf, int v);
int k_strcmp(const char *a, const char *b);
int k_strncmp(const char *a, const char *b, u32 n);
char *k_strcpy(char *d, const char *s);
u32 k_strlen(const char *s);
int k_toupper(int c);
void *k_memcpy(void *d, const void *s, u32 n);
void *k_memset(void *d, int c, u32 n);
int k_memcmp(const void *a, const void *b, u32 n);
u32 k_unknown_a0(void);
u32 k_deliver_event(u32 cls, u32 spec);
u32 k_open_event(u32 cls, u32 spec, u32 mode, void (*fn)(void));
u32 k_close_event(u32 h);
u32 k_wait_event(u32 h);
u32 k_test_event(u32 h);
u32 k_enable_event(u32 h);
u32 k_disable_event(u32 h);
u32 k_open_thread(void (*pc)(void), u32 sp, u32 gp);
u32 k_close_thread(u32 h);
u32 k_change_thread(u32 h);
u32 k_enter_critical(void);
void k_exit_critical(void);

#define I_MASK (*(volatile u32 *)0xBF801074)

/* Indexes into probe_results. Each check stores 1 for a pass and 2 for a failure, so a word still
   0 stands apart from both. The slots are not filled in index order: R_EV_CALL is written after
   R_EV_CLOSE. R_COUNT must stay last because it sizes the array. */
enum {
    R_STRCMP, R_STRNCMP, R_STRLEN, R_TOUPPER, R_STRCPY, R_MEMOPS, R_UNKNOWN,
    R_EV_OPEN, R_EV_MARK, R_EV_CALL, R_EV_DISABLED, R_EV_CLOSE,
    R_THREAD_OPEN, R_THREAD_RAN, R_THREAD_BACK, R_THREAD_CLOSE,
    R_CRITICAL, R_VBLANK, R_LONGJMP, R_DONE, R_COUNT
};
volatile u32 probe_results[R_COUNT];

static volatile u32 callback_count;
static volatile u32 thread_flag;
static u32 main_thread = 0xFF000000u;
static u32 thread_stack[256];
static u32 jmp[12];

static void on_event(void) { callback_count++; }

/* Entered through the first k_change_thread(th) in main. The loop keeps the function from
   returning if this thread is ever switched to again. */
static void thread_main(void)
{
    thread_flag = 0x7EAD;
    k_change_thread(main_thread);
    for (;;)
        ;
}

int main(void)
{
    char buf[16];
    u32 h, th, hv;
    /* volatile because it changes between k_setjmp and k_longjmp; a plain local could hold a stale
       register value after the jump. */
    volatile int jumped = 0;

    probe_results[R_STRCMP] = (k_strcmp("abc", "abd") < 0 && k_strcmp("x", "x") == 0) ? 1 : 2;
    /* The strings differ only at index 3, so a compare that ignores n fails here. */
    probe_results[R_STRNCMP] = k_strncmp("abcX", "abcY", 3) == 0 ? 1 : 2;
    probe_results[R_STRLEN] = k_strlen("hello") == 5 ? 1 : 2;
    probe_results[R_TOUPPER] = k_toupper('q') == 'Q' && k_toupper('7') == '7' ? 1 : 2;
    k_strcpy(buf, "tarnwick");
    probe_results[R_STRCPY] = k_strcmp(buf, "tarnwick") == 0 ? 1 : 2;
    k_memset(buf, 'z', 4);
    k_memcpy(buf + 4, "abcd", 4);
    probe_results[R_MEMOPS] = k_memcmp(buf, "zzzzabcd", 8) == 0 ? 1 : 2;
    probe_results[R_UNKNOWN] = k_unknown_a0() == 0 ? 1 : 2;

    h = k_open_event(0xF0001234, 2, 0x2000, 0);
    probe_results[R_EV_OPEN] = (h & 0xFFFF0000u) == 0xF1000000u ? 1 : 2;
    k_enable_event(h);
    hv = k_test_event(h);
    k_deliver_event(0xF0001234, 2);
    /* Evaluation order matters: the first test must return 1 and clear the mark, so that the
       second returns 0. */
    probe_results[R_EV_MARK] = (hv == 0 && k_test_event(h) == 1 && k_test_event(h) == 0) ? 1 : 2;
    k_disable_event(h);
    k_deliver_event(0xF0001234, 2);
    probe_results[R_EV_DISABLED] = k_test_event(h) == 0 ? 1 : 2;
    probe_results[R_EV_CLOSE] = k_close_event(h) == 1 ? 1 : 2;

    h = k_open_event(0xF0005678, 4, 0x1000, on_event);
    k_enable_event(h);
    k_deliver_event(0xF0005678, 4);
    /* Same class but another spec: this must not run on_event, so the count stays at 1. */
    k_deliver_event(0xF0005678, 5);
    probe_results[R_EV_CALL] = callback_count == 1 ? 1 : 2;
    k_close_event(h);

    /* The stack grows down from word 252 of 256, leaving 16 bytes above it for the argument area a
       MIPS callee may write. */
    th = k_open_thread(thread_main, (u32)&thread_stack[252], 0);
    probe_results[R_THREAD_OPEN] = (th & 0xFFFF0000u) == 0xFF000000u && th != main_thread ? 1 : 2;
    /* Returns once thread_main switches back; hv is then the result seen by the resumed thread. */
    hv = k_change_thread(th);
    probe_results[R_THREAD_RAN] = thread_flag == 0x7EAD ? 1 : 2;
    probe_results[R_THREAD_BACK] = hv == 1 ? 1 : 2;
    probe_results[R_THREAD_CLOSE] = k_close_thread(th) == 1 ? 1 : 2;

    hv = k_enter_critical();
    /* The second call must give 0 because the first already turned interrupts off. */
    probe_results[R_CRITICAL] = hv == 1 && k_enter_critical() == 0 ? 1 : 2;
    k_exit_critical();

    h = k_open_event(0xF2000003, 2, 0x2000, 0);
    k_enable_event(h);
    /* Unmasks only interrupt bit 0, VBlank, after the event is enabled; the wait below depends on
       it. */
    I_MASK = 1;
    probe_results[R_VBLANK] = k_wait_event(h) == 1 ? 1 : 2;
    I_MASK = 0;
    k_close_event(h);

    /* Returns 0 at first, then 42 through k_longjmp, which skips the block the second time. */
    if (k_setjmp(jmp) == 0) {
        jumped = 1;
        k_longjmp(jmp, 42);
    }
    probe_results[R_LONGJMP] = jumped == 1 ? 1 : 2;

    probe_results[R_DONE] = 0x600DC0DE;
    return 0;
}
