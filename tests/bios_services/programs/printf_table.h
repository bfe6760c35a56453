/* The printf cases of the tty program, shared with the host test (which
   formats the same cases with the host's snprintf for the expected lines).
   INT cases take three int arguments, STR cases one string. */
#ifndef BIOS_SERVICES_PRINTF_TABLE_H
#define BIOS_SERVICES_PRINTF_TABLE_H
#define PRINTF_INT_CASES(X) \
    X("plain text, no conversion", 0, 0, 0) \
    X("%d %i %u", 42, -42, 7) \
    X("%d", -2147483647 - 1, 0, 0) \
    X("%u %x %X", -1, 0xBEEF, 0xCAFE) \
    X("%o %#o %#x", 8, 8, 255) \
    X("%#X %#o", 255, 0, 0) \
    X("[%5d] [%-5d] [%05d]", 42, 42, 42) \
    X("[%+d] [% d] [%+d]", 5, 5, -5) \
    X("[%.3d] [%8.3d] [%-8.3x]", 7, 7, 0xA) \
    X("[%.0d] [%#x]", 0, 0, 0) \
    X("[%*d]", 6, 123, 0) \
    X("[%-*d]|", 5, 9, 0) \
    X("%c%c%c", 'a', 'b', 'c') \
    X("[%3c] [%-3c]", 'x', 'y', 0) \
    X("100%% %d%%", 50, 0, 0) \
    X("%08X|%x", 0x1234ABCD, 0, 0) \
    X("%p", 0x80010000, 0, 0)
#define PRINTF_STR_CASES(X) \
    X("[%s]", "hello") \
    X("[%8s] [%-8s]", "ab") \
    X("[%.3s]", "truncate") \
    X("[%s]", "")
#endif
