// The widescreen engine's and the GPU's answers to the GTE and the
// precision tracker below them (gte/gte_upper_port.h), which app/ installs.
#pragma once

struct gte_upper_port;

const gte_upper_port& ws_gte_upper_port();
