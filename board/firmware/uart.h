// SPDX-License-Identifier: MIT
/* Serial line of the board: 9600 baud 8N1 from timer 1, receive by interrupt into a ring. */
#ifndef UART_H
#define UART_H

#include <stdint.h>

/* The vector is installed only if main.c sees this prototype. */
void uart_isr(void) __interrupt(4);

void uart_init(void);
uint8_t uart_getc(void); /* waits for a byte */
void uart_putc(uint8_t c);
void uart_puts(const char __code *s);
void uart_crlf(void);
void uart_hex8(uint8_t v);
void uart_hex16(uint16_t v);
void uart_dec(uint32_t v);

/* Set when a byte arrived while the ring was full; the loader checks it. */
extern volatile __bit uart_overrun;

#endif
