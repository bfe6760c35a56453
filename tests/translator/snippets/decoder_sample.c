/* A guest C sample for the decoder check: integer code of many shapes. */
typedef unsigned int u32;
volatile u32 sink;
static u32 mix(u32 a, u32 b) { return (a << 3) ^ (b >> 5) ^ (a * b) ^ (a / (b | 1)); }
int sample(int n, const unsigned char* p, short* q) {
  u32 acc = 0;
  for (int i = 0; i < n; ++i) {
    acc = mix(acc, p[i]);
    q[i & 7] = (short)(acc >> (i & 15));
    if ((int)acc < 0) acc = ~acc; else acc -= (u32)q[i & 3];
    switch (i % 5) { case 0: acc += 3; break; case 1: acc |= 0x80; break;
                     case 2: acc %= 97; break; case 3: acc = (int)acc >> 2; break; default: sink = acc; }
  }
  return (int)(acc + (u32)(long long)n * 1234567ll);
}
