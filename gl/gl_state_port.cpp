// The OpenGL layer's port to the save-state layer, with its defaults.
#include "gl/gl_state_port.h"

static bool no() { return false; }
static int none() { return 0; }
static i32 closed() { return 0; }
static int no_image(const u32**, i32*, i32*) { return 0; }
static double no_slide() { return 0.0; }
static void nothing() {}

// The entries are positional and follow the field order of gl_state_port, so a field added or
// moved there has to move here too.
static const gl_state_port k_none = {
    no, {no_image, no_image, no_image, no_image}, no_slide, nothing, no, none, no, closed};
static const gl_state_port* s_port = &k_none;

// Null selects k_none, so s_port stays non-null and gl_state can dereference it unchecked.
void gl_set_state_port(const gl_state_port* port) { s_port = port != nullptr ? port : &k_none; }
const gl_state_port& gl_state() { return *s_port; }
