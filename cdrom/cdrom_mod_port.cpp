/*
 * Holds one pointer to a table of mod calls. It starts on a table of do-nothing defaults and
 * returns to it on null, so cdrom_mods() can always dereference it.
 */
#include "cdrom/cdrom_mod_port.h"

namespace {

const char* no_path() { return ""; }
int no_flag() { return 0; }
void no_patch(u32, int, u8*, std::size_t) {}
bool no_resource(const char*, const u8** data, std::size_t* size) {
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  return false;
}

const cdrom_mod_port k_defaults = {no_path, no_flag, no_flag, no_flag, no_patch, no_patch, no_resource};
const cdrom_mod_port* s_port = &k_defaults;

}  // namespace

void cdrom_set_mod_port(const cdrom_mod_port* port) { s_port = port != nullptr ? port : &k_defaults; }

const cdrom_mod_port& cdrom_mods() { return *s_port; }
