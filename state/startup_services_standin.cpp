// Start-up's save-state and netplay services.
//
// Stand-in until the self-check and netplay modules land and replace this
// file: no session exists, and shutdown has nothing of its own to stop but
// the host audio output (the memory cards flush through their own exit
// hook). env_get_uint is the real routine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "frontend/audio_output.h"
#include "state/netplay_config.h"
#include "state/startup_services.h"

void selfcheck_configure(cpu_state*, u32, u32) {}
void rewind_configure(i32, i32, i32) {}

void net_set_cpu_context(cpu_state*) {}
void net_report_start_failure(int code, const netplay_config*) {
  std::fprintf(stderr,
               "tarnwick: netplay session failed to start (code %d): this build has no netplay "
               "transport\n",
               code);
}

bool title_profile_registered() { return false; }
bool title_profile_allows_renderer(i32) { return true; }
bool title_profile_pins_opengl() { return false; }
bool title_profile_allows_savestates() { return true; }

u32 env_get_uint(const char* name, u32 fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(v, &end, 0);
  if (end == v || errno != 0) return fallback;
  return static_cast<u32>(n);
}

void runtime_shutdown() {
  // The host audio stream is cleared and closed (its thread ends) and the
  // resampler freed before the process exits.
  audio_output_shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
}
