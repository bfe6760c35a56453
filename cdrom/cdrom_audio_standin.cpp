// XA-ADPCM decoding and CD-DA play.
//
// Stand-in until the drive's audio work (XA decoding into the SPU's CD
// ring, CD-DA play with its report and end-of-track interrupts) replaces
// this file: an XA audio sector on the XA path is taken and dropped without
// sound, and Play advances nothing.
#include "cdrom/cdrom.h"

bool cdrom_xa_take_sector(const u8*) { return true; }

void cdrom_play_step(u32) {}
