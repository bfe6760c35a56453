// What the save-state slots and the self-check ask of the frontend above
// them: the notice after a slot save or load, the note of a refused
// request, and the presentation resets after a slot load and after the
// self-check restored its snapshot. The frontend fills the port
// (frontend/frontend_ports.h) and app/ installs it
// at start-up; until then each call does nothing.
#pragma once

#include "core/types.h"

struct slot_host_port {
  // A slot operation ended (slot counts from 0).
  void (*slot_result)(bool is_load, int slot, bool ok);
  // A save or load request was refused with `note`.
  void (*request_note)(int is_load, int slot, const char* note);
  // A slot load succeeded.
  void (*after_slot_load)();
  // The self-check restored its snapshot.
  void (*after_check_load)();
};

// Installs the calls; null restores the defaults. The slots keep the
// pointer.
void slot_set_host_port(const slot_host_port* port);

// The installed calls (never null).
const slot_host_port& slot_host();
