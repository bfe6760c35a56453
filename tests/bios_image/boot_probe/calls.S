/*
 * Kernel call stubs of the boot probe: each loads the function number into
 * t1 and jumps to its vector (0xA0, 0xB0), as console programs do.
 */
    .set noreorder
    .text
#define CALL(name, vec, num) \
    .globl name; .type name, @function; \
name: addiu $t2, $zero, vec; jr $t2; addiu $t1, $zero, num; .size name, . - name

CALL(k_setjmp, 0xA0, 0x13)
CALL(k_longjmp, 0xA0, 0x14)
CALL(k_strcmp, 0xA0, 0x17)
CALL(k_strncmp, 0xA0, 0x18)
CALL(k_strcpy, 0xA0, 0x19)
CALL(k_strlen, 0xA0, 0x1B)
CALL(k_toupper, 0xA0, 0x25)
CALL(k_memcpy, 0xA0, 0x2A)
CALL(k_memset, 0xA0, 0x2B)
CALL(k_memcmp, 0xA0, 0x2D)
CALL(k_unknown_a0, 0xA0, 0x4F)
CALL(k_deliver_event, 0xB0, 0x07)
CALL(k_open_event, 0xB0, 0x08)
CALL(k_close_event, 0xB0, 0x09)
CALL(k_wait_event, 0xB0, 0x0A)
CALL(k_test_event, 0xB0, 0x0B)
CALL(k_enable_event, 0xB0, 0x0C)
CALL(k_disable_event, 0xB0, 0x0D)
CALL(k_open_thread, 0xB0, 0x0E)
CALL(k_close_thread, 0xB0, 0x0F)
CALL(k_change_thread, 0xB0, 0x10)

/* SYSCALL 1 (enter critical section): returns whether interrupts were on. */
    .globl k_enter_critical
    .type k_enter_critical, @function
k_enter_critical:
    addiu $a0, $zero, 1
    syscall 0
    jr $ra
    nop
    .size k_enter_critical, . - k_enter_critical

    .globl k_exit_critical
    .type k_exit_critical, @function
k_exit_critical:
    addiu $a0, $zero, 2
    syscall 0
    jr $ra
    nop
    .size k_exit_critical, . - k_exit_critical
