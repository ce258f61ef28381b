// SPDX-License-Identifier: MIT
/* A small 8051 program: a timer interrupt walks a pattern table onto port 1. */
#include <8051.h>

// Timer 0 raises an interrupt that counts ticks, and the main loop moves port 1 on by one pattern
// entry whenever at least ten have gathered. The two share only the tick count, which is volatile
// so that the loop reads it afresh.
static const unsigned char pattern[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                        0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x81, 0x42};
static volatile unsigned char ticks;
static unsigned char step;

void timer0(void) __interrupt(1)
{
    // Mode 1 does not reload itself, so each overflow must set the start value again: 0x3CB0 is
    // 15536, leaving 50000 counts to the next overflow.
    TH0 = 0x3C;
    TL0 = 0xB0;
    ++ticks;
}

static unsigned int checksum(const unsigned char *p, unsigned char n)
{
    unsigned int sum = 0;
    while (n--)
        sum = (sum << 1) ^ *p++;
    return sum;
}

void main(void)
{
    TMOD = 0x01;
    TH0 = 0x3C;
    TL0 = 0xB0;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    if (checksum(pattern, sizeof pattern) == 0)
        P2 = 0;
    for (;;) {
        if (ticks >= 10) {
            ticks = 0;
            P1 = pattern[step];
            // Wraps from 15 to 0, as the table has 16 one-byte entries.
            step = (step + 1) % sizeof pattern;
        }
    }
}
