// SPDX-License-Identifier: MIT
/* Monitor of the simulated MCS-52 board: a command line on the serial port and an Intel HEX loader. */
#include "hexload.h"
#include "uart.h"

#include <stdint.h>

#define LINE_MAX 48
#define BEL 0x07
#define BS 0x08
#define DEL 0x7F
#define DUMP_DEFAULT_LENGTH 0x10
#define DUMP_PER_LINE 16

static __idata char line[LINE_MAX];
static uint8_t line_length;
static uint8_t token_at;
static uint16_t raw_left; /* bytes still to echo untouched after "raw" */
static __bit after_cr;
static __bit in_record;

static void prompt(void)
{
    uart_puts("> ");
}

static void banner(void)
{
    uart_crlf();
    uart_puts("MCS-52 monitor 1.0, 11.0592 MHz, 9600 baud");
    uart_crlf();
    uart_puts("Type help for the commands; send an Intel HEX file to load XDATA.");
    uart_crlf();
}

static void help(void)
{
    uart_puts("help              this list\r\n"
              "d ADDR [LEN]      dump LEN (default 10) bytes of XDATA from ADDR, in hex\r\n"
              "bell              ring the bell\r\n"
              "raw LEN           echo the next LEN bytes unchanged\r\n"
              ":...              Intel HEX records load XDATA; the end record answers\r\n"
              "                  OK COUNT SUM (bytes in decimal, their 16-bit sum in hex)\r\n"
              "                  or ERR line N (the first bad record)\r\n"
              "Numbers are hex.\r\n");
}

static void error(const char __code *text)
{
    uart_putc(BEL);
    uart_puts(text);
    uart_crlf();
}

static void skip_blanks(void)
{
    while (token_at < line_length && line[token_at] == ' ')
        ++token_at;
}

/* True when the next word of the line is `word`, which it then passes. */
static uint8_t take_word(const char __code *word)
{
    uint8_t i = token_at;
    skip_blanks();
    i = token_at;
    while (*word) {
        char c = i < line_length ? line[i] : 0;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != *word)
            return 0;
        ++i;
        ++word;
    }
    if (i < line_length && line[i] != ' ')
        return 0;
    token_at = i;
    return 1;
}

static uint8_t at_end(void)
{
    skip_blanks();
    return token_at >= line_length;
}

/* Reads a hex number of up to 4 digits; returns 0 when there is none or it is too long. */
static uint8_t take_hex(uint16_t *value)
{
    uint8_t digits = 0;
    uint16_t v = 0;
    skip_blanks();
    while (token_at < line_length && line[token_at] != ' ') {
        char c = line[token_at];
        uint8_t d;
        if (c >= '0' && c <= '9')
            d = (uint8_t)(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = (uint8_t)(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            d = (uint8_t)(c - 'a' + 10);
        else
            return 0;
        if (++digits > 4)
            return 0;
        v = (uint16_t)((v << 4) | d);
        ++token_at;
    }
    *value = v;
    return digits != 0;
}

static void dump(uint16_t address, uint16_t length)
{
    uint8_t column = 0;
    while (length--) {
        if (column == 0) {
            uart_hex16(address);
            uart_putc(':');
        }
        uart_putc(' ');
        uart_hex8(*(__xdata uint8_t *)address);
        if (++column == DUMP_PER_LINE || length == 0) {
            uart_crlf();
            column = 0;
        }
        if (++address == 0)
            break; /* top of XDATA */
    }
    if (column)
        uart_crlf();
}

static void run_command(void)
{
    uint16_t address;
    uint16_t length = DUMP_DEFAULT_LENGTH;
    token_at = 0;
    if (at_end())
        return;
    if (take_word("help")) {
        help();
    } else if (take_word("d")) {
        if (!take_hex(&address) || (!at_end() && (!take_hex(&length) || length == 0)) || !at_end())
            error("Usage: d ADDR [LEN]");
        else
            dump(address, length);
    } else if (take_word("bell")) {
        uart_putc(BEL);
    } else if (take_word("raw")) {
        if (!take_hex(&length) || length == 0 || !at_end())
            error("Usage: raw LEN");
        else
            raw_left = length;
    } else {
        error("Unknown command, try help");
    }
}

static void end_of_line(void)
{
    if (line_length == 0 && hex_in_file())
        return; /* blank lines between records */
    uart_crlf();
    if (line_length) {
        hex_abandon_file();
        run_command();
    }
    line_length = 0;
    if (!raw_left)
        prompt();
}

static void receive(uint8_t c)
{
    if (raw_left) {
        uart_putc(c);
        if (--raw_left == 0) {
            uart_crlf();
            prompt();
        }
        return;
    }
    /* CR LF is one line end, and so is a CR or an LF alone. */
    if (c == '\n' && after_cr) {
        after_cr = 0;
        return;
    }
    after_cr = (c == '\r');
    if (in_record) {
        if (c == '\r' || c == '\n') {
            in_record = 0;
            if (hex_end_line())
                prompt();
        } else {
            hex_char(c);
        }
        return;
    }
    if (c == '\r' || c == '\n') {
        end_of_line();
    } else if (c == ':' && line_length == 0) {
        /* Records are not echoed: the answer at the end record says how the file went. */
        in_record = 1;
        hex_begin_line();
    } else if (c == BS || c == DEL) {
        if (line_length) {
            --line_length;
            uart_puts("\b \b");
        }
    } else if (c < ' ') {
        /* other control characters are ignored */
    } else if (line_length < LINE_MAX) {
        line[line_length++] = (char)c;
        uart_putc(c);
    } else {
        uart_putc(BEL); /* line full */
    }
}

void main(void)
{
    uart_init();
    banner();
    prompt();
    for (;;)
        receive(uart_getc());
}
