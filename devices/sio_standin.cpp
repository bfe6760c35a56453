// Stand-in for the SIO0 module (serial port, pads, memory cards), replaced by
// that module: no byte ever moves, no card transaction is open, no event is
// scheduled and the hand-off log is never armed.
#include "devices/sio_standin.h"

u32 sio_transfer_seq() { return 0; }
int sio_card_transaction_open() { return 0; }
void sio_card_timer_advance(u32) {}
u32 sio_cycles_to_next_event(u32) { return 0xFFFFFFFFu; }
void sio_card_handoff_note_imask(u32, u32) {}
