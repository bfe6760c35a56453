// The stock image's data file and the outside VCDIFF decoder (xdelta3) that
// builds a derived disc from it: finding the file a CUE sheet names, finding
// and running the trusted decoder under limits, and checking its output's
// size.
#pragma once

#include <filesystem>
#include <string>

#include "core/types.h"

// The file that holds the disc's data, as the disc reader resolves it when
// it mounts `disc_path` (cdrom's disc_data_file): the path itself unless it
// is a CUE sheet, else the file of the sheet's first data track. Empty with
// `error` set when the sheet cannot be read or names no file.
std::filesystem::path mod_disc_source_image(const std::filesystem::path& disc_path, std::string* error);

// True when `fd` is open on a regular file of exactly `size` bytes.
bool mod_derived_size_ok(int fd, u64 size);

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

// Decodes the patch open on `patch_fd` against the source open on
// `source_fd` into the file open on `output_fd` (at its current offset) with
// the argument vector {decoder, "-c", "-n", "-D", "-R", "-d", "-s",
// "/dev/fd/3", "/dev/fd/4"}: the child gets the source as its descriptor 3,
// the patch as 4 and the output as its standard output, so it opens no path
// of its own; no XDELTA variable, standard input and error on /dev/null, an
// output cap of expected_size + 1 bytes and `seconds` of wall clock. True
// when it exited with 0; else false with `error` set.
bool mod_xdelta3_run(const std::filesystem::path& decoder, int source_fd, int patch_fd, int output_fd,
                     u64 expected_size, double seconds, std::string* error);
