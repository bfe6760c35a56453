// The three helpers that make every GL object of the renderer: a texture, a
// linked program and a framebuffer, plus the small handles that remember
// whether a creation failed so that its users skip drawing with it.
//
// Context thread only; each returns 0 on failure.
#pragma once

#include "core/types.h"

// A program and the outcome of its build: `failed` is set when compiling or
// linking did not succeed (id 0); drawing with a failed program is skipped.
struct gl_program {
  u32 id = 0;
  bool failed = false;
};

// A colour texture with its framebuffer and optional depth-stencil
// renderbuffer. `failed` is set when the last allocation did not give a
// complete framebuffer; then all three ids are 0 and nothing may draw into it.
struct gl_surface {
  u32 texture = 0;
  u32 renderbuffer = 0;
  u32 fbo = 0;
  i32 width = 0;
  i32 height = 0;
  bool failed = false;
};

// Completeness status of the last framebuffer made (GL_FRAMEBUFFER_COMPLETE
// or the status that refused it).
extern u32 gl_last_fbo_status;

// Generates and binds (left bound) a 2D texture with nearest filtering and
// clamp-to-edge wrapping and allocates level 0 without data; its id, or 0
// when GL reported an error.
u32 gl_create_texture(i32 internal_format, i32 w, i32 h, u32 format, u32 type);
// Compiles and links; with dual_source the outputs "frag" and "blend_factor"
// go to colour 0 indices 0 and 1. Prints "tarnwick: GL shader compile
// failed: ..." or "tarnwick: GL program link failed: ..." with the log.
u32 gl_build_program(const char* vertex_source, const char* fragment_source, bool dual_source);
// The same into a handle (failed set on 0).
gl_program gl_program_build(const char* vertex_source, const char* fragment_source,
                            bool dual_source);
// Generates a framebuffer with texture as colour 0 and, when not 0, the
// renderbuffer as depth-stencil; records the status, unbinds, returns 1 when
// complete, else prints "tarnwick: GL FBO incomplete (0x%X)" and returns 0
// (the framebuffer stays generated for the caller to delete).
int gl_create_fbo(u32* fbo, u32 texture, u32 renderbuffer);

// Discards pending GL errors; returns the first one (0 when none).
u32 gl_drain_errors();
// Deletes the surface's objects and zeroes it (failed flag kept).
void gl_surface_release(gl_surface* s);
// Allocates an RGBA8 colour texture of w x h with, when with_depth, a
// DEPTH24_STENCIL8 renderbuffer, and their framebuffer; every step is
// checked (GL errors and completeness). On failure everything made is
// released, `failed` is set and false returned; a complete surface is left
// unbound.
bool gl_surface_create(gl_surface* s, i32 w, i32 h, bool with_depth);
