// The stock image's data file and the outside VCDIFF decoder (xdelta3) that
// builds a derived disc from it: finding the file a CUE sheet names, finding
// and running the trusted decoder under limits, and checking its output's
// size.
#pragma once

#include <filesystem>
#include <string>

#include "core/types.h"

// The file that holds the disc's data: the disc path itself unless it is a
// CUE sheet (any case of ".cue"), else the first FILE the sheet names, in
// the sheet's folder. Empty with `error` set when there is none.
std::filesystem::path mod_disc_source_image(const std::filesystem::path& disc_path, std::string* error);

// True when `path` is a regular file of exactly `size` bytes.
bool mod_derived_size_ok(const std::filesystem::path& path, u64 size);

// The decoder: TARNWICK_XDELTA3 when set and not empty (made absolute),
// else "xdelta3" in the folder that holds the mods folder when one is there,
// else Debian's /usr/bin/xdelta3. Whichever it is runs under the limits of
// mod_xdelta3_run, after the derived disc's declared size has passed its
// check (at most the stock data file plus 64 MiB, never past a 100-minute
// CD of 1,058,400,000 bytes); its output lands in mods/cache/<plan>.bin,
// checked by SHA-256 before every reuse.
std::filesystem::path mod_decoder_path(const std::filesystem::path& mods_root);

// Seconds the decoder may run before it is killed: TARNWICK_XDELTA3_SECONDS
// when it is a positive number, else 600.
double mod_decoder_seconds();

// Decodes `patch` against `source` into `output` with the argument vector
// {decoder, "-f", "-n", "-D", "-R", "-d", "-s", source, patch, output}; the
// child gets no XDELTA variable, stdio on /dev/null, an output cap of
// expected_size + 1 bytes and `seconds` of wall clock. True when it exited
// with 0; else false with `error` set.
bool mod_xdelta3_run(const std::filesystem::path& decoder, const std::filesystem::path& source,
                     const std::filesystem::path& patch, const std::filesystem::path& output, u64 expected_size,
                     double seconds, std::string* error);
