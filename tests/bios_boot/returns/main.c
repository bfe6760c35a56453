/* Writes a mailbox of two words at 0x80100000 and returns 0x2A. */
int main(void) {
    volatile unsigned *mb = (volatile unsigned *)0x80100000u;
    mb[0] = 0x52455455u; /* "RETU" */
    mb[1] = 7u * 6u;
    return 0x2A;
}
