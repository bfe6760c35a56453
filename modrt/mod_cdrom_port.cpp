// The mod runtime's answers to the disc services (cdrom/cdrom_mod_port.h).
#include "cdrom/cdrom_mod_port.h"
#include "modrt/mod_disc.h"
#include "modrt/mod_resources.h"

namespace {

// Points into the runtime's own string, so the pointer holds only until disc_path is changed or
// destroyed.
const char* disc_path() { return mod_runtime_disc()->disc_path.c_str(); }
int overlay_disabled() { return mod_runtime_disc()->disc_overlay_disabled != 0 ? 1 : 0; }
int booted() { return mod_runtime_disc()->booted != 0 ? 1 : 0; }
int activation_open() { return mod_runtime_disc()->activation_open != 0 ? 1 : 0; }

// Filled by position, so the entries must follow the member order of cdrom_mod_port. The table is
// static, so the returned pointer stays valid.
const cdrom_mod_port k_port = {disc_path,           overlay_disabled,    booted, activation_open,
                               mod_disc_patch_sectors, mod_disc_read_patch, mod_resource_lookup};

}  // namespace

const cdrom_mod_port* mod_disc_cdrom_port() { return &k_port; }
