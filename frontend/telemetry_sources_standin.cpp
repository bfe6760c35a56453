// Stand-in: the render thread, the dynamic-resolution controllers, frame
// generation, the OpenGL upload counters and the native overlay caches
// are not built yet, so every counter they would give reads zero.
#include "frontend/telemetry_sources.h"

void telemetry_sources_read(telemetry_sources* out) { *out = telemetry_sources{}; }
