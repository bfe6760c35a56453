/* The results mailbox of the interpreter's guest programs: word 0 is main's
 * result (written by start.S), words 1.. are the program's own results. The
 * host test reads them after the program returned to pc 0. */
#ifndef TW_PROGRAM_MAILBOX_H
#define TW_PROGRAM_MAILBOX_H

#define TW_MAILBOX_ADDRESS 0x801F0000u
#define MB ((volatile unsigned*)TW_MAILBOX_ADDRESS)

#endif
