// Linked into every program of the AddressSanitizer build: keeps Mesa's
// software GL driver mapped until the process ends. SDL loads the GL
// library (and through it the driver) when a window or context is made and
// unloads it again; once the driver is unmapped, the blocks it keeps for the
// process's lifetime lose their roots (its globals) and LeakSanitizer would
// report them as leaks of an unknown module. Opened once more here with
// RTLD_NODELETE, the driver stays, its blocks stay reachable, and a real
// leak elsewhere keeps a readable stack.
#include <dlfcn.h>

__attribute__((constructor)) static void tw_keep_gl_driver(void) {
  dlopen(TW_GL_DRIVER_PATH, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}
