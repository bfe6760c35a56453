// Program entry.
#include <cstdio>
#include <cstring>

#include "app/build_identity.h"

int main(int argc, char** argv) {
  // Build identity probe: answered before anything else is touched.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--veldcraft-runtime-info") == 0) {
      std::printf("PS1_VELDCRAFT_BUILD:%s\n", k_build_identity);
      return 0;
    }
  }
  std::printf("PS1_VELDCRAFT_BUILD:%s\n", k_build_identity);
  std::printf("PS1_PGXP_HOOKS:1\n");
  std::fflush(stdout);

  std::fprintf(stderr, "tarnwick: main() entered\n");
  std::fprintf(stderr, "tarnwick: execution=%s identity=%s\n", "ENHANCED", k_execution_identity);
  std::fflush(stderr);
  // The start-up sequence past the probes is not built yet: refuse honestly.
  std::fprintf(stderr, "tarnwick: start-up beyond the build probe is not available in this build\n");
  return 1;
}
