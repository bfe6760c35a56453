/*
 * The MDEC boot test's tables and stream, shared by the kit program and the
 * host test (C and C++ alike): both quantisation tables, the DCT basis as
 * the scale-table command takes it, and a procedural run-length stream of
 * whole macroblocks (a DC and a few AC terms a block).
 */
#ifndef MDEC_DECODE_STREAM_H
#define MDEC_DECODE_STREAM_H

#define MDECS_MACROBLOCKS 2u
#define MDECS_MAX_WORDS 256u

static const unsigned short mdecs_scale[64] = {
    0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x7D8A, 0x6A6E, 0x471D,
    0x18F9, 0xE707, 0xB8E3, 0x9592, 0x8276, 0x7642, 0x30FC, 0xCF04, 0x89BE, 0x89BE, 0xCF04,
    0x30FC, 0x7642, 0x6A6E, 0xE707, 0x8276, 0xB8E3, 0x471D, 0x7D8A, 0x18F9, 0x9592, 0x5A82,
    0xA57E, 0xA57E, 0x5A82, 0x5A82, 0xA57E, 0xA57E, 0x5A82, 0x471D, 0x8276, 0x18F9, 0x6A6E,
    0x9592, 0xE707, 0x7D8A, 0xB8E3, 0x30FC, 0x89BE, 0x7642, 0xCF04, 0xCF04, 0x7642, 0x89BE,
    0x30FC, 0x18F9, 0xB8E3, 0x6A6E, 0x8276, 0x7D8A, 0x9592, 0x471D, 0xE707};

/* Quantisation byte i of the 128 (luminance 0-63, chrominance 64-127). */
static unsigned int mdecs_quant(unsigned int i)
{
    return i < 64 ? 1u + i / 4u : 2u + (i - 64u) / 3u;
}

/* Writes the stream of mb macroblocks as words into out; answers the word
 * count. An odd halfword count starts with one 0xFE00, which the decoder
 * skips before the first DC. */
static unsigned int mdecs_stream(unsigned int mb, unsigned int *out)
{
    unsigned short hw[2 * MDECS_MAX_WORDS];
    unsigned int n = 1, b, t, i;
    for (b = 0; b < 6u * mb; ++b) {
        hw[n++] = (unsigned short)((1u << 10) | ((b * 37u + 5u) & 0x3FFu));
        for (t = 0; t < b % 5u; ++t)
            hw[n++] = (unsigned short)((t << 10) | (((b * 13u + t * 29u) % 61u - 30u) & 0x3FFu));
        hw[n++] = 0xFE00;
    }
    i = (n - 1u) % 2u ? 0u : 1u; /* start at 0 (with the pad) or at 1 */
    hw[0] = 0xFE00;
    for (t = 0; i + 2u * t < n; ++t)
        out[t] = hw[i + 2u * t] | (unsigned int)hw[i + 2u * t + 1u] << 16;
    return t;
}

#endif
