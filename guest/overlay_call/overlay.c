/*
 * The overlay the main program loads from disc (OVL.EXE's body at
 * 0x80140000). Plain leaf functions on integers and memory, no data of its
 * own, so the same code runs wherever the table at its start is called.
 */
typedef unsigned int u32;

u32 overlay_mix(u32 a, u32 b);
u32 overlay_sum(const u32 *words, u32 count);
u32 overlay_scale(u32 a, u32 b);

/* Sixteen rounds of multiply, xor and rotate. */
u32 overlay_mix(u32 a, u32 b)
{
    u32 i, x = a;
    for (i = 0; i < 16; i++) {
        x = x * 31u + (b ^ i);
        x = (x << 5) | (x >> 27);
    }
    return x;
}

/* Sum of the words, each shifted by its index mod 8, minus the largest. */
u32 overlay_sum(const u32 *words, u32 count)
{
    u32 i, sum = 0, top = 0;
    for (i = 0; i < count; i++) {
        u32 w = words[i] >> (i & 7u);
        sum += w;
        if (w > top)
            top = w;
    }
    return sum - top;
}

/* a * b less a / 8, divided by b | 1. */
u32 overlay_scale(u32 a, u32 b)
{
    return (a * b - (a >> 3)) / (b | 1u);
}
