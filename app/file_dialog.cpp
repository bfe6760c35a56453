#include "app/file_dialog.h"

#include <cstdio>

#include "config/startup_flags.h"

bool file_dialog_open(const std::string& title, const char* const* filter, std::string* out,
                      const char* option) {
  // No dialog exists on this host, so a windowed run is refused like a
  // headless one.
  std::fprintf(stderr,
               "tarnwick: headless — cannot prompt for '%s'.\n"
               "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
               title.c_str(), option);
  std::fflush(stderr);
  return false;
}

file_dialog_fn file_dialog_hook = file_dialog_open;

void startup_show_message(msgbox_icon icon, const char* title, const char* text) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
  if (startup_headless || startup_hidden_window) return;
  msgbox_show(icon, title, text);
}
