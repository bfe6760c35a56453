// Next-event queries of the console devices that the idle-loop skip's
// interrupt horizon needs.
#pragma once

#include "devices/dma.h"
#include "devices/irq.h"
