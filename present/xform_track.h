// Transform tracks: values the guest keeps in its own memory (GTE-format
// matrices, vectors, 12-bit angle triples, single words) captured by guest
// address once per guest frame, paired with the same addresses of the
// previous frame, and interpolated between the two, either written back into
// guest memory or handed to the caller. The quaternion interpolation of
// 4.12 rotation matrices here is also used by the GTE transform sets
// (gl/render_pass/xform_gte.h). Emulation thread only; nothing here allocates
// except track creation.
#pragma once

#include "core/types.h"

// Kinds of captured value.
enum xform_kind : u32 {
  XFORM_MATRIX = 1,       // MATRIX, rotation and translation interpolated
  XFORM_MATRIX_MOVE = 2,  // MATRIX, translation only (rotation from the newer frame)
  XFORM_VEC32 = 3,        // three s32
  XFORM_VEC16 = 4,        // three s16, sign-extended
  XFORM_ANGLES = 5,       // three s16 angles, 4096 = one turn
  XFORM_WORD = 6,         // one s32
  XFORM_ROTATION = 7,     // nine s16, a bare 3x3 rotation
};

// The GTE's MATRIX shape: nine 4.12 elements in row order and a translation.
struct xform_matrix {
  i32 m[9];
  i32 t[3];
};

struct xform_entry {
  u32 address;   // guest address of the value
  u32 tag;       // the caller's value that must match for pairing
  u32 sequence;  // order of capture within the frame
  u8 kind;       // xform_kind
  i32 m[9];      // matrix kinds: rotation; vectors: v[0..2] in m[0..2]; word: m[0]
  i32 t[3];      // matrix kinds: translation
};

struct xform_pair {
  u32 previous;  // index in the previous buffer
  u32 current;   // index in the current buffer
};

struct xform_track {
  u32 capacity;              // entries per buffer
  xform_entry* entries[2];   // two buffers of capacity entries
  u32 count[2];
  u32 frame[2];
  u32 valid[2];
  u32 sorted[2];
  u32 current;               // current buffer, 0 or 1
  u32 previous_valid;        // the other buffer holds a usable frame
  xform_pair* pairs;         // capacity pairs
  u32 pair_count;
  u32 frame_delta;           // current frame number minus previous
};

struct xform_pair_params {
  double max_move;   // largest change per guest frame; <= 0: unlimited
  double max_angle;  // largest rotation in radians; <= 0: pi
};

struct xform_pair_stats {
  u32 entries;    // current entries after de-duplication
  u32 pairs;
  u32 rejected;   // current entries refused by the limits
  u32 unmatched;  // current entries without a previous entry
  u32 frame_delta;
};

// The value handed out by xform_track_lookup: matrix kinds as a MATRIX,
// vectors in v, a word in v[0].
struct xform_entry_output {
  i16 m[9];
  i32 t[3];
  i32 v[3];
};

// ---- life cycle ----
// A track of `capacity` entries per buffer; null for 0 or when out of memory.
xform_track* xform_track_create(u32 capacity);
void xform_track_destroy(xform_track* track);
void xform_track_clear(xform_track* track);
void xform_track_begin_frame(xform_track* track, u32 frame_number);

// ---- capture, pairing, application ----
// 1 when the value at `address` was captured; 0 for a bad kind, a null track,
// an invalid current buffer or a full one.
int xform_capture(xform_track* track, u32 kind, u32 address, u32 tag);
// Sorts and pairs the current frame with the previous one; the pair count.
u32 xform_track_pair(xform_track* track, const xform_pair_params* params, xform_pair_stats* stats);
// Writes every paired value, interpolated at `fraction`, back to the guest.
void xform_track_apply(xform_track* track, double fraction);
// -1 absent; 1 interpolated (paired); 0 the captured value.
int xform_track_lookup(xform_track* track, u32 kind, u32 address, double fraction,
                       xform_entry_output* out);

// ---- mathematics ----
// 1 when each row is within 4 % of unit length and the rows are nearly
// orthogonal.
int xform_is_rotation(const xform_matrix* m);
// Copies both; negates the third row of each copy with a negative
// determinant; the number negated.
int xform_fix_reflections(const xform_matrix* a, const xform_matrix* b, xform_matrix* a_out,
                          xform_matrix* b_out);
// Unit quaternion (x, y, z, w) of a 4.12 rotation.
void xform_matrix_to_quat(const xform_matrix* m, double q[4]);
// Rotation part interpolated prev -> cur; 1 when interpolated, 0 when out is
// a copy of cur (translation of out is cur's).
int xform_interp_rotation(const xform_matrix* prev, const xform_matrix* cur, double fraction,
                          double max_angle, xform_matrix* out);
// As xform_interp_rotation, with the translation interpolated on success.
int xform_interp_matrix(const xform_matrix* prev, const xform_matrix* cur, double fraction,
                        double max_angle, xform_matrix* out);
// Rounds to nearest, halves away from zero.
i32 xform_round(double v);
