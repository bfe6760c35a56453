// The one containment rule of texture packs: a file a pack offers (a
// replacement image of either pack kind, an alias's target, the dump
// folder) is used only when its resolved path, every link followed, lies
// inside the pack's own resolved folder. A link inside the pack that points
// elsewhere in the pack is fine; one that leads out of it is refused.
#pragma once

#include <filesystem>

// The folder with every link resolved, or empty when it cannot be resolved.
std::filesystem::path hd_canonical_folder(const std::filesystem::path& folder);

// True when `inside` (resolved) is `folder` (resolved) or lies below it.
bool hd_path_within(const std::filesystem::path& inside, const std::filesystem::path& folder);

// True when `file` resolves to a path inside `canonical_root` (from
// hd_canonical_folder; an empty root contains nothing).
bool hd_resolves_inside(const std::filesystem::path& file, const std::filesystem::path& canonical_root);
