// The direct drawing operations of the OpenGL backend beyond its operations
// table: the software-mirroring rule, the read-back that keeps vram_image
// authoritative for the CPU side, the wrapped fill's clear, and the batched
// textured rectangle with its sampling limits. Context thread only.
#pragma once

#include "core/types.h"

struct textured_triangle;
struct projected_oversize_record;
struct renderer_backend_ops;

// The direct "opengl" table: every slot does its work on the calling thread
// (the render thread's executor and the front during a hold call it).
const renderer_backend_ops* gl_direct_ops();

// True when a drawing or transfer operation is also carried out by the
// software rasteriser on vram_image (OpenGL not active, the 24-bit display,
// or the CPU-authoritative dual raster outside a render pass).
bool gl_software_mirrors();
// Brings vram_image up to date with what the GPU drew since the last
// read-back (both batches flushed with the reasons, pending uploads sent
// first).
void gl_vram_readback(u32 untextured_reason = 0, u32 textured_reason = 0);
// Reads the GPU side's whole 1x image (1024 x 512 words, row-major) without
// touching vram_image: batches flushed, the surface packed to 15 bits.
void gl_read_vram_words(u16* out);
// The same, noted in the coherence ring as an event of `kind` (a peek or a
// comparison) over the inclusive rectangle the caller looks at.
void gl_read_vram_words_noted(u16* out, u8 kind, i32 x0, i32 y0, i32 x1, i32 y1);
// Clears (x, y, w, h) of the bound VRAM target to (r, g, b) with alpha and
// stencil 0; the rectangle joins the GPU-written (and read-back) rectangle.
void gl_clear_rect(i32 x, i32 y, i32 w, i32 h, u8 r, u8 g, u8 b);
// The inclusive sampling limits of a rectangle's texture extent on one axis.
void gl_rect_sampling_limits(i32 start, i32 end, i32* first, i32* last);
// A textured rectangle as two triangles of the textured queue with the
// extents' corner coordinates and sampling limits.
void gl_draw_rect_batched(i32 x, i32 y, i32 w, i32 h, i32 u_start, i32 v_start, i32 u_end,
                          i32 v_end, i32 clut_x, i32 clut_y, i32 texpage);

// Queues one triangle of the textured path with its own extras (sub-pixel
// positions, perspective q, projected texel coordinates, limits): the
// projected-oversize fan's triangles.
void gl_emit_textured_triangle(const textured_triangle& t);
// 1 when a widened polygon may take the projected-oversize path: the
// renderer is ready, native-wide rendering is active, and neither the
// CPU-authoritative dual raster nor a 24-bit display is in effect.
int projected_oversize_enabled();
// Clips a homogeneous polygon against the near plane and the widened
// drawing area and draws its fan; returns 0.
int projected_oversize(const projected_oversize_record* rec);
// The same with the texture arguments given beside the vertices (the
// record's own fields are replaced by them). While front calls go through
// the render ring, the polygon is queued as a record of kind 28 instead
// (drawn directly when no record can be reserved, after the named sync).
int projected_oversize(const projected_oversize_record* rec, u16 texpage, u16 clut_x, u16 clut_y,
                       i32 raw, i32 semi, i32 perspective);
// The ring executor's kind-28 body: the 192 bytes of vertices and the six
// values.
void gl_exec_projected_oversize(const u8* vertices, u16 texpage, u16 clut_x, u16 clut_y, i32 raw,
                                i32 semi, i32 perspective);
