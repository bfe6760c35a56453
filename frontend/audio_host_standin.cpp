// Stand-in of start-up's audio services (frontend/host_services.h),
// replaced by the host audio module: the VBlank hook pumps the SPU into
// memory (frontend/audio_output.h) and the device is fed silence.
#include <cstring>

#include "frontend/audio_output.h"
#include "frontend/host_services.h"

void vblank_audio_hook() { audio_pump(); }
int audio_mute_query(u64, u64, u64) { return 0; }
void audio_pull(i16* out, i32 frames) {
  if (out != nullptr && frames > 0) std::memset(out, 0, static_cast<size_t>(frames) * 4);
}
