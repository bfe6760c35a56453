/*
 * Records why the BIOS could not boot and turns that code into text. Arming clears the record and
 * gives the bus a handler that stores the code; the other functions read it back and word it. The
 * state is shared by the whole file, so each run must arm again or it would still see the previous
 * run's code.
 */
#include "app/boot_failure.h"

#include "core/bus.h"

static u32 s_code = 0;
static bool s_disc_named = false;

constexpr u32 k_no_disc = 7;

static bool on_boot_report(u32 code) {
  if (code == k_no_disc && !s_disc_named) return false;
  // The first report wins. Since 0 means "no report", a reported 0 is stored as 0xFF, which gets
  // the default wording.
  if (s_code == 0) s_code = code != 0 ? code : 0xFFu;
  return true;
}

void boot_failure_arm(bool disc_named) {
  s_code = 0;
  s_disc_named = disc_named;
  bus_set_boot_report_handler(on_boot_report);
}

u32 boot_failure_code() { return s_code; }

std::string boot_failure_reason(u32 code) {
  switch (code) {
    case 1: return "the drive does not answer";
    case 2: return "the drive reports an error";
    case 3: return "it holds no ISO9660 volume (not a PlayStation disc image)";
    case 4: return "the boot file named by SYSTEM.CNF is missing";
    case 5: return "the boot file is not a valid PS-X EXE";
    case 6: return "SYSTEM.CNF has no usable BOOT line";
    case 7: return "there is no disc in the drive";
    case 8: return "sectors of the disc cannot be read";
    case 9: return "it has no SYSTEM.CNF and no PSX.EXE";
    default: return "the BIOS found nothing to boot";
  }
}

std::string boot_failure_line(const std::string& disc, u32 code) {
  if (disc.empty()) return "tarnwick: cannot boot: " + boot_failure_reason(code);
  if (code == k_no_disc) return "tarnwick: cannot boot the disc " + disc + ": it could not be opened, so the drive is empty";
  return "tarnwick: cannot boot the disc " + disc + ": " + boot_failure_reason(code);
}
