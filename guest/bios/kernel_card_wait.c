/*
 * B0:5C _card_status(slot) and B0:5D _card_wait(slot): the kernel entries
 * of the card request state kept by the ROM's pad and card code
 * (rom_sio.c). Linked after the other kernel code, so that its addresses
 * stay where they were.
 */
#include "bios_kernel.h"
#include "bios_services.h"

LONG_CALL u32 rom_card_status(u32 slot);
LONG_CALL u32 rom_card_wait(u32 slot);

u32 kernel_card_status(u32 slot)
{
    return rom_card_status(slot);
}

u32 kernel_card_wait(u32 slot)
{
    return rom_card_wait(slot);
}
