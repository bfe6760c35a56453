// Steps 25 to 30 of start-up, in their order: renderer and video options,
// device reset and disc mount, the host layer, the netplay gate, guest entry
// with the guest run, and the end of the run.
#pragma once

#include <filesystem>

struct netplay_config;
struct startup_choices;
struct startup_held;

// Returns the process exit code: 0 after a normal end of the guest run, 1
// after a refusal of steps 26-28.
int startup_run_guest(const startup_choices* choices, const startup_held* held,
                      netplay_config* net, const std::filesystem::path& state_dir,
                      const char* argv0);
