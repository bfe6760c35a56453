// What start-up connects to diagnostics: the run report's CPU names where
// the guest is, not the pc field translated code leaves at 0.
#include "app/diag_wiring.h"

#include "app/app_ports.h"

#include <gtest/gtest.h>

#include "core/aot_abi.h"
#include "core/cpu_state.h"
#include "diag/capture.h"
#include "diag/run_report.h"
#include "state/console_reset.h"

namespace {

TEST(diag_wiring, the_report_names_the_function_the_guest_runs) {
  cpu_state ctx{};
  ctx.pc = 0;
  ctx.gpr[31] = 0x80011234u;
  dbg_set_cpu_context(&ctx);
  app_install_ports();
  const u32 saved_key = exec_current_block_key;
  exec_current_block_key = 0x80015670u;
  freeze_guest_copy copy{};
  freeze_guest_capture(&copy);
  exec_current_block_key = saved_key;
  EXPECT_EQ(copy.cpu.pc, 0x80015670u);
  EXPECT_EQ(copy.cpu.gpr[31], 0x80011234u);
  // With no function entered yet, the record's own pc.
  exec_current_block_key = 0;
  ctx.pc = 0x80019990u;
  freeze_guest_capture(&copy);
  exec_current_block_key = saved_key;
  EXPECT_EQ(copy.cpu.pc, 0x80019990u);
  dbg_set_cpu_context(nullptr);
}

// "reset_on_load" keeps the frames recorded until a state is loaded; the
// load then starts the ring afresh.
TEST(diag_wiring, a_fingerprint_reset_waits_for_a_state_load) {
  cpu_state ctx{};
  dbg_fingerprint_reset_if_requested();
  const u64 before = dbg_fingerprint_view(nullptr, nullptr);
  startup_fingerprint_frame();
  dbg_fingerprint_request_reset();
  startup_fingerprint_frame();
  startup_fingerprint_frame();
  EXPECT_EQ(dbg_fingerprint_view(nullptr, nullptr), before + 3) << "frames went before any load";
  console_reset_after_load(&ctx);
  EXPECT_EQ(dbg_fingerprint_view(nullptr, nullptr), 0u);
  startup_fingerprint_frame();
  console_reset_after_load(&ctx);
  EXPECT_EQ(dbg_fingerprint_view(nullptr, nullptr), 1u) << "a second load with nothing asked resets nothing";
}

}  // namespace
