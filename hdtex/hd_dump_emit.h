// Dump emission of a config.yaml-kind pack: each palette record of a Source
// becomes one RGBA picture of the box drawn with it, named after its texture
// hash, palette hash, geometry and palette range (hdtex/hd_names.h), and is
// handed to the pack's worker unless the dump history already holds the
// name. The emitting thread waits while the worker holds 8 jobs or 32 MiB.
// Also the three moments of emission: checkpoint, finalisation and the
// history reset.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"

struct config_yaml_pack;

// The name and picture of one palette record; false when the record makes no
// dump (below the thresholds, 15-bit without DumpC16Textures, no valid name).
bool hd_dump_record_image(const config_yaml_pack* pack, const Source& source,
                          const palette_record& record, std::string* name, Image* image);
// Queues the dumps of every palette record of the Source; true when nothing
// failed. On success the dirty flag is cleared and, unless keep_records, the
// records are dropped. A Source of another pack object yields true at once.
bool hd_dump_emit(config_yaml_pack* pack, const source_ref& source, bool keep_records);
// Emits every dirty pending Source keeping its records: 1, or -1 with the
// error text copied into text (truncated to capacity).
int hd_dump_checkpoint(config_yaml_pack* pack, char* text, std::size_t capacity);
// Emits every pending Source without keeping records and waits until the
// worker has written everything: 1, or -1 with the error text.
int hd_dump_finalize(config_yaml_pack* pack, char* text, std::size_t capacity);
// Finalises, then starts an empty history and clears both error texts.
void hd_dump_history_reset(config_yaml_pack* pack);
// Adds a name to a history, forgetting the oldest past 8,192.
void hd_dump_history_add(DumpHistory* history, const std::string& name);
