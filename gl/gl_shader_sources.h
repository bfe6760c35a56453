// The GLSL 330 sources of the renderer's built-in programs: the untextured
// and textured primitive programs, the VRAM copy and wide copy programs, the
// 15-bit pack, the mask-to-stencil and rescale programs, and the present and
// frame-blend programs of the present path.
#pragma once

extern const char* const gl_src_primitive_untextured_vs;
extern const char* const gl_src_primitive_untextured_fs;
extern const char* const gl_src_primitive_textured_vs;
extern const char* const gl_src_primitive_textured_fs;
extern const char* const gl_src_copy_vs;
extern const char* const gl_src_wide_copy_vs;
extern const char* const gl_src_copy_fs;
extern const char* const gl_src_fullscreen_vs;
extern const char* const gl_src_pack_fs;
extern const char* const gl_src_mask_stencil_fs;
extern const char* const gl_src_rescale_fs;
extern const char* const gl_src_present_vs;
extern const char* const gl_src_present_fs;
extern const char* const gl_src_present_plain_fs;
extern const char* const gl_src_blend_fs;
