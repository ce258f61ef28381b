// SPDX-License-Identifier: MIT
/* A small 8051 program whose Intel HEX image the board tests send to the board. */
#include <8052.h>
#include <stdint.h>

// Endlessly writes one byte to port 1 and one to port 2, both worked out from two constant tables
// held in code memory. The table entries are i * i modulo 256, so entry 17 is 289 - 256 = 33. Both
// tables pass through the same checksum routine.
static const uint8_t __code squares[64] = {
    0,
    1,
    4,
    9,
    16,
    25,
    36,
    49,
    64,
    81,
    100,
    121,
    144,
    169,
    196,
    225,
    0,
    33,
    68,
    105,
    144,
    185,
    228,
    17,
    64,
    113,
    164,
    217,
    16,
    73,
    132,
    193,
    0,
    65,
    132,
    201,
    16,
    89,
    164,
    241,
    64,
    145,
    228,
    57,
    144,
    233,
    68,
    161,
    0,
    97,
    196,
    41,
    144,
    249,
    100,
    209,
    64,
    177,
    36,
    153,
    16,
    137,
    4,
    129,
};

static const char __code greeting[] = "Hello from the sample program on the MCS-52 board.";

// Order counts, as the sum is doubled before each byte is XORed in: bytes 1, 4 give 6, but 4, 1
// give 9. The 8-bit count limits a call to 255 bytes.
static uint16_t checksum(const uint8_t __code *p, uint8_t n)
{
    uint16_t sum = 0;
    while (n--)
        sum = (uint16_t)((sum << 1) ^ *p++);
    return sum;
}

void main(void)
{
    uint8_t i = 0;
    for (;;) {
        // The mask keeps the index within the 64 entries, and since 256 is a multiple of 64 the
        // wrap of i from 255 to 0 continues the sequence. sizeof counts the closing zero too.
        P1 = squares[i & 63] ^ (uint8_t)checksum((const uint8_t __code *)greeting, sizeof greeting);
        P2 = (uint8_t)(checksum(squares, 64) >> 8);
        ++i;
    }
}
