/* The heap program's set-up, shared with the host model of the test. */
#ifndef BIOS_SERVICES_HEAP_PARAMS_H
#define BIOS_SERVICES_HEAP_PARAMS_H
#define ARENA          0x80120000u
#define ARENA_SIZE     0x00020000u
#define HEAP_OPS       10000u
#define HEAP_SLOTS     48u
#define HEAP_MAX_SIZE  6000u
#endif
