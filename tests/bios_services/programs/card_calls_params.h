/* The frames the card calls program uses and its pattern; shared with the
   host test. */
#ifndef BIOS_SERVICES_CARD_CALLS_PARAMS_H
#define BIOS_SERVICES_CARD_CALLS_PARAMS_H

#define CARD_WRITE_FRAME  300u          /* written, then read back */
#define CARD_HOST_FRAME   517u          /* filled by the host before the boot */
#define CARD_ORDER_FRAME  777u          /* written just before a format */
#define CARD_BUF_BACK     0x80110000u   /* the frame read back */
#define CARD_BUF_HOST     0x80110080u   /* the host's frame as read */

/* The written frame: byte i is the low byte of the i-th step of this
   xorshift from the seed. */
static inline unsigned card_pattern_next(unsigned *s)
{
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

#endif
