// The one folder that files written at a debugging client's request go
// into (the debug server opens it and hands its descriptor over here), so
// that every layer that writes such a file, from the GPU's census to the
// renderer's pass dumps, writes it the same way.
//
// Names are relative to the folder: absolute names, "." and ".." parts and
// a trailing slash are refused, and no symbolic link is followed anywhere
// on the way (each folder is opened with O_NOFOLLOW below the last).
// Without an open folder nothing is written.
#pragma once

#include <cstdio>
#include <string>

// Takes `dir_fd` (an open folder) as the output folder; the previous one is
// closed. A negative descriptor just closes it.
void output_folder_adopt(int dir_fd);
void output_folder_close();
// The refusal rule: a non-empty relative name without "." or ".." parts.
bool output_folder_name_ok(const char* relative);
// Opens `relative` inside the output folder, making its folders as needed;
// no link is followed. The descriptor, or -1 with errno (EPERM for a
// refused name, EBADF without an output folder).
int output_folder_open(const char* relative, int flags, int mode);
// Makes the folder `relative` (and the folders on its way); true when it
// exists afterwards.
bool output_folder_make(const char* relative);
// The folders on the way to `relative` exist already (and its name is not
// refused); nothing is made.
bool output_folder_parent_exists(const char* relative);
// Replaces `relative` whole with `bytes` (written beside it, then renamed
// over it); false when it cannot be written.
bool output_folder_write(const char* relative, const std::string& bytes);
// The same with what `fill` writes to a stream; `fill` answers whether it
// wrote everything. Nothing is left behind when it fails.
bool output_folder_write_stream(const char* relative, bool (*fill)(std::FILE* file, const void* context),
                                const void* context);
