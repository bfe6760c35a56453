// One stereo sample pair: the SPU's output frame, which the CD-ROM's decoded
// XA and CD-DA audio and the host audio path use as well.
#pragma once

#include "core/types.h"

struct spu_frame {
  i16 left;
  i16 right;
};
static_assert(sizeof(spu_frame) == 4);
