/*
 * The start of a number in text, shared by the kernel's integer
 * conversions and the ROM's decimal conversion: blanks (space, tab, line
 * feed, carriage return) skipped, then an optional sign.
 */
#ifndef OPENBIOS_NUMBER_TEXT_H
#define OPENBIOS_NUMBER_TEXT_H

#include "bios_hw.h"

/* The text after the blanks and the sign; *neg = 1 for a minus sign. */
static inline const char *number_text_start(const char *p, u32 *neg)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        p++;
    *neg = 0;
    if (*p == '-' || *p == '+')
        *neg = *p++ == '-';
    return p;
}

#endif
