// The OpenGL layer's port to the host frame layer, with its defaults.
#include "gl/gl_host_port.h"

static bool no_note(u64) { return false; }
static bool no() { return false; }
static int off() { return 0; }
static bool refuse(u32) { return false; }

static const gl_host_port k_none = {no_note, no, off, refuse, refuse, refuse};
static const gl_host_port* s_port = &k_none;

void gl_set_host_port(const gl_host_port* port) { s_port = port != nullptr ? port : &k_none; }
const gl_host_port& gl_host() { return *s_port; }
