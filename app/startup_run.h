// The last part of start-up, in its order: renderer and video options,
// device reset and disc mount, the host layer, the netplay gate, guest entry
// with the guest run, and the end of the run.
#pragma once

#include <filesystem>

struct netplay_config;
struct startup_choices;
struct startup_held;

// Returns the process exit code: 0 after a normal end of the guest run, 1
// after the devices, the host layer or the netplay gate refused the run.
int startup_run_guest(const startup_choices* choices, const startup_held* held,
                      netplay_config* net, const std::filesystem::path& state_dir,
                      const char* argv0);
