/* The strtod/atof cases of the library-calls program, shared with the host
   test (which takes the expected doubles and end offsets from the C
   library's strtod). */
#ifndef BIOS_SERVICES_DECIMAL_TABLE_H
#define BIOS_SERVICES_DECIMAL_TABLE_H
#define DECIMAL_CASES(X) \
    X("0") \
    X("1.5") \
    X("  -0.25xyz") \
    X("3.14159265358979") \
    X("+12.375e2") \
    X("1e-5") \
    X("6.02214076e23") \
    X("-1.7976931348623157e308") \
    X("1e309") \
    X("2.2250738585072014e-308") \
    X("4.9406564584124654e-324") \
    X("1e-400") \
    X("123456789012345678901234") \
    X("0.000001234") \
    X(".5") \
    X("7.e") \
    X("-") \
    X("abc") \
    X("9007199254740993") \
    X("0.1")
#endif
