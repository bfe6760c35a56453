#include "app/modrt_ports.h"

#include "gl/render_pass.h"
#include "gl/xform_gte.h"
#include "modrt/mod_host_port.h"
#include "state/title_profile.h"

static void netplay_profile_reset() {
  title_profile_set_active(0);
  title_profile_set_content_fingerprint("");
}

void app_install_modrt_ports() {
  mod_host_ops ops{};
  ops.render_pass_in_progress = render_pass_in_progress;
  ops.xform_tracks_reset = xform_tracks_reset;
  ops.netplay_profile_reset = netplay_profile_reset;
  mod_host_install(&ops);
}
