// Stand-in: the render thread, frame generation, the OpenGL upload counters
// and the native overlay caches are not built yet, so every counter they
// would give reads zero; the dynamic-resolution level and load are real.
#include "frontend/telemetry_sources.h"

#include "present/dynres_link.h"

void telemetry_sources_read(telemetry_sources* out) {
  *out = telemetry_sources{};
  dynres_telemetry(&out->dynres_level, &out->dynres_load);
}
