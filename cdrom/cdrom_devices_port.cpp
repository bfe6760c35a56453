/*
 * Keeps one pointer to the call table in use, starting at a table of do-nothing calls, so callers
 * can go through cdrom_devices() without a null check.
 */
#include "cdrom/cdrom_devices_port.h"

namespace {

void no_irq(u32) {}
bool no_dma() { return false; }
void no_audio(const spu_frame*, i32) {}
void no_clear() {}
void no_note(u32, u32) {}
u32 no_progress() { return 0; }

const cdrom_devices_port k_defaults = {no_irq, no_dma, no_audio, no_clear, no_note, no_progress};
const cdrom_devices_port* s_port = &k_defaults;

}  // namespace

void cdrom_set_devices_port(const cdrom_devices_port* port) { s_port = port != nullptr ? port : &k_defaults; }

const cdrom_devices_port& cdrom_devices() { return *s_port; }
