// The post-effect chain runner joined to the preset slots: the slots load
// their presets on first use and hand them to the runner's slots, the
// runner reads the bloom, anti-aliasing and preset settings from their
// owners before each present, and a pass that fails to compile switches
// the owner's slot off too.
#pragma once

// Installs the runner for the preset slots and the runner's hooks (the
// renderer's start-up calls it).
void gl_postfx_presets_attach();
// Takes them back: the runner's slots then hold only what is put there.
void gl_postfx_presets_detach();
