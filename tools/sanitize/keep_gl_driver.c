// Linked into every program of the AddressSanitizer build: keeps Mesa's
// software GL driver and the GL and EGL libraries that load it mapped until
// the process ends. SDL loads the GL library (and through it the driver)
// when a window, renderer or context is made and unloads it again; once a
// library is unmapped, the blocks it keeps for the process's lifetime lose
// their roots (its globals) and LeakSanitizer would report them as leaks of
// an unknown module, with no library name to tell them from ours. Opened
// once more here with RTLD_NODELETE, each library stays, its blocks stay
// reachable or keep a stack with the library's name, and a real leak
// elsewhere keeps a readable stack. A library this machine lacks is skipped.
#include <dlfcn.h>

__attribute__((constructor)) static void tw_keep_gl_driver(void) {
  static const char* const libraries[] = {
      TW_GL_DRIVER_PATH,  "libGL.so.1",       "libGLX.so.0",     "libGLX_mesa.so.0",
      "libGLdispatch.so.0", "libEGL.so.1",    "libEGL_mesa.so.0",
  };
  for (unsigned i = 0; i < sizeof libraries / sizeof libraries[0]; ++i)
    dlopen(libraries[i], RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}
