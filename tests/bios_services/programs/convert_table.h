/* The strtoul/strtol cases of the older-calls program, shared with the host
   test (which takes the expected values from the C library's strtoul and
   strtol, whose results agree with the kernel's for values that fit). */
#ifndef BIOS_SERVICES_CONVERT_TABLE_H
#define BIOS_SERVICES_CONVERT_TABLE_H
#define CONVERT_CASES(X) \
    X(strtol, "  -0x1F!", 0) \
    X(strtol, "0755", 0) \
    X(strtol, "1234xyz", 0) \
    X(strtoul, "777", 8) \
    X(strtoul, "0X12aBz", 16) \
    X(strtol, "+zz", 36) \
    X(strtol, "101102", 2) \
    X(strtol, "   ", 10) \
    X(strtol, "9", 8) \
    X(strtoul, "4294967295", 10)
#endif
