// SPDX-License-Identifier: MIT
#include "uart.h"

#include <8052.h>

/* 11.0592 MHz / 12 / 32 / (256 - 0xFD) = 9600 baud. */
#define BAUD_RELOAD 0xFD
#define RX_SIZE 64 /* a power of two */

static __idata volatile uint8_t rx_buf[RX_SIZE];
static volatile uint8_t rx_head; /* written only by the interrupt */
static volatile uint8_t rx_tail; /* written only by the main loop */
static volatile __bit tx_idle;
volatile __bit uart_overrun;

void uart_init(void)
{
    SCON = 0x50; /* mode 1, receiver on */
    TMOD = (TMOD & 0x0F) | 0x20;
    TH1 = BAUD_RELOAD;
    TL1 = BAUD_RELOAD;
    PCON &= 0x7F; /* SMOD = 0 */
    TR1 = 1;
    rx_head = 0;
    rx_tail = 0;
    tx_idle = 1;
    uart_overrun = 0;
    ES = 1;
    EA = 1;
}

/* TI is cleared here too: left set, it would keep re-entering this handler. */
void uart_isr(void) __interrupt(4)
{
    if (RI) {
        uint8_t c = SBUF;
        uint8_t next = (rx_head + 1) & (RX_SIZE - 1);
        RI = 0;
        if (next != rx_tail) {
            rx_buf[rx_head] = c;
            rx_head = next;
        } else {
            uart_overrun = 1;
        }
    }
    if (TI) {
        TI = 0;
        tx_idle = 1;
    }
}

uint8_t uart_getc(void)
{
    uint8_t c;
    while (rx_head == rx_tail)
        ;
    c = rx_buf[rx_tail];
    rx_tail = (rx_tail + 1) & (RX_SIZE - 1);
    return c;
}

void uart_putc(uint8_t c)
{
    while (!tx_idle)
        ;
    tx_idle = 0;
    SBUF = c;
}

void uart_puts(const char __code *s)
{
    while (*s)
        uart_putc((uint8_t)*s++);
}

void uart_crlf(void)
{
    uart_putc('\r');
    uart_putc('\n');
}

static const char __code hex_digits[] = "0123456789ABCDEF";

void uart_hex8(uint8_t v)
{
    uart_putc((uint8_t)hex_digits[v >> 4]);
    uart_putc((uint8_t)hex_digits[v & 0x0F]);
}

void uart_hex16(uint16_t v)
{
    uart_hex8((uint8_t)(v >> 8));
    uart_hex8((uint8_t)v);
}

void uart_dec(uint32_t v)
{
    char digits[10];
    uint8_t n = 0;
    do {
        digits[n++] = (char)('0' + (uint8_t)(v % 10));
        v /= 10;
    } while (v);
    while (n)
        uart_putc((uint8_t)digits[--n]);
}
