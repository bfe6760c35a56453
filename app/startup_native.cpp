/*
 * Copies the held configuration into the inputs of ovl_setup_run, passes the command it chose to
 * the autocompile and registers the per-frame step. With the overlay cache off it returns 0 before
 * doing any of this.
 */
#include "app/startup_native.h"

#include "app/startup.h"
#include "frontend/frame_body.h"
#include "native/ovl_autocompile.h"
#include "native/ovl_capture.h"
#include "native/ovl_setup.h"
#include "platform/exe_path.h"

int startup_native_setup(const startup_held& held, const char* argv0, std::FILE* err) {
  const startup_config_held& h = held.config;
  if (!h.overlay_cache) return 0;
  ovl_setup_inputs in;
  in.exe_dir = path_next_to_exe(argv0).string();
  in.project_root = h.project_root.string();
  in.game_id = held.game_id;
  in.history_on = h.overlay_capture_history;
  in.history_dir = h.overlay_capture_persist_dir;
  in.config_hash = h.overlay_config_hash;
  in.block_list = h.overlay_native_block;
  in.backend_wish = h.overlay_backend;
  in.config_file = held.game_config_path.string();
  in.gcc_cmd_given = h.overlay_autocompile;
  in.gcc_cmd = h.overlay_autocompile_cmd;
  in.tcc_cmd_given = h.overlay_autocompile_tcc;
  in.tcc_cmd = h.overlay_autocompile_cmd_tcc;
  const ovl_setup_result r = ovl_setup_run(in);
  if (!r.ok) {
    std::fprintf(err, "tarnwick: %s\n", r.error.c_str());
    return 1;
  }
  // Command and folders come from the set-up's result, not from the configured wishes; the game id
  // and configuration hash are passed on unchanged.
  if (r.autocompile_on) {
    ovl_autocompile_config c;
    c.command = r.command;
    c.cwd = r.cwd;
    c.cache_dir = r.cache_root;
    c.capture_path = r.capture_path;
    c.game_id = held.game_id;
    c.config_hash = h.overlay_config_hash;
    c.degraded = r.degraded;
    ovl_autocompile_configure(c);
  }
  // Registered even when autocompile stays off, but not after a failed set-up.
  frame_hook_register(ovl_native_frame_step);
  return 0;
}
