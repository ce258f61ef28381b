// SPDX-License-Identifier: MIT
#include "hexload.h"

#include "uart.h"

// Decodes Intel HEX records one character at a time and stores their data in XDATA as it arrives,
// before the checksum is known, so a rejected record may already have changed memory. Each record
// needs hex_begin_line, then hex_char for its characters, then hex_end_line, which judges it. The
// rec_ variables start afresh with each record, while the file_ ones carry over from one record to
// the next.
enum { FILE_IDLE, FILE_LOADING, FILE_SKIPPING };
enum { REC_DATA = 0, REC_EOF = 1, REC_EXT_SEGMENT = 2, REC_EXT_LINEAR = 4, REC_LAST_TYPE = 5 };

static uint8_t file_state = FILE_IDLE;
static uint16_t file_records;
static uint32_t file_count;
static uint16_t file_sum;

/* The record being received. */
static uint16_t rec_index; /* bytes so far: length, address high, address low, type, data..., checksum */
static uint8_t rec_length;
static uint8_t rec_type;
static uint16_t rec_address;
// Sum of the record's bytes modulo 256; the checksum byte brings a good record to 0.
static uint8_t rec_check;
static uint16_t rec_sum;
static uint8_t rec_byte;
static uint16_t rec_ext; /* data of an extended address record */
static __bit rec_high_nibble;
static __bit rec_bad;
static __bit rec_wrapped;

void hex_begin_line(void)
{
    if (file_state == FILE_IDLE) {
        file_state = FILE_LOADING;
        file_records = 0;
        file_count = 0;
        file_sum = 0;
        uart_overrun = 0;
    }
    ++file_records;
    rec_index = 0;
    rec_length = 0;
    // Not an accepted type, so a line cut off before its type byte cannot pass for data or an end
    // record.
    rec_type = 0xFF;
    rec_address = 0;
    rec_check = 0;
    rec_sum = 0;
    rec_ext = 0;
    rec_high_nibble = 1;
    rec_bad = 0;
    rec_wrapped = 0;
}

static void record_byte(uint8_t b)
{
    uint16_t data_index;
    rec_check += b;
    switch (rec_index) {
    case 0:
        rec_length = b;
        break;
    case 1:
        rec_address = (uint16_t)b << 8;
        break;
    case 2:
        rec_address |= b;
        break;
    case 3:
        rec_type = b;
        break;
    default:
        data_index = rec_index - 4;
        // With a length of 2, indexes 0 and 1 are data, 2 is the checksum, which matches neither
        // branch and counts only in rec_check, and 3 is an error.
        if (data_index > rec_length) {
            rec_bad = 1; /* longer than its length byte says */
        } else if (data_index < rec_length) {
            if (rec_type == REC_DATA) {
                if (rec_wrapped) {
                    rec_bad = 1; /* runs past the top of XDATA */
                } else if (file_state == FILE_LOADING) {
                    *(__xdata uint8_t *)rec_address = b;
                }
                rec_sum += b;
                // The byte at 0xFFFF is still stored; only a further data byte makes the record
                // bad.
                if (++rec_address == 0)
                    rec_wrapped = 1;
            } else {
                rec_ext = (rec_ext << 8) | b;
            }
        }
        break;
    }
    ++rec_index;
}

static uint8_t hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0xFF;
}

void hex_char(uint8_t c)
{
    uint8_t v;
    if (rec_bad)
        return;
    v = hex_value(c);
    if (v == 0xFF) {
        rec_bad = 1;
        return;
    }
    if (rec_high_nibble) {
        rec_byte = v << 4;
        rec_high_nibble = 0;
    } else {
        rec_high_nibble = 1;
        record_byte(rec_byte | v);
    }
}

static uint8_t record_ok(void)
{
    // Four header bytes and the checksum make 5, so a length of 16 needs rec_index 21. An odd
    // number of digits leaves rec_high_nibble at 0 and fails too.
    if (rec_bad || !rec_high_nibble || rec_index < 5 || rec_index != (uint16_t)rec_length + 5 || rec_check != 0)
        return 0;
    if (uart_overrun)
        return 0; /* a byte of this record may be missing */
    switch (rec_type) {
    case REC_DATA:
        return 1;
    case REC_EOF:
        return rec_length == 0;
    case REC_EXT_SEGMENT:
    case REC_EXT_LINEAR:
        /* XDATA is 64 KiB: only a zero base fits. */
        return rec_length == 2 && rec_ext == 0;
    default:
        // Types 3 and 5 get here and are accepted with their data unused; 0xFF is refused.
        return rec_type <= REC_LAST_TYPE;
    }
}

uint8_t hex_end_line(void)
{
    uint8_t ok = record_ok();
    // Once an error has been answered, later records of the file stay silent.
    if (file_state == FILE_SKIPPING) {
        if (ok && rec_type == REC_EOF)
            file_state = FILE_IDLE;
        return 0;
    }
    if (!ok) {
        uart_puts("ERR line ");
        uart_dec(file_records);
        uart_crlf();
        /* A broken end record still ends the file; anything else skips to the end record. */
        file_state = (rec_index >= 4 && rec_type == REC_EOF) ? FILE_IDLE : FILE_SKIPPING;
        return 1;
    }
    if (rec_type == REC_DATA) {
        file_count += (uint8_t)rec_length;
        file_sum += rec_sum;
    } else if (rec_type == REC_EOF) {
        uart_puts("OK ");
        uart_dec(file_count);
        uart_putc(' ');
        uart_hex16(file_sum);
        uart_crlf();
        file_state = FILE_IDLE;
        return 1;
    }
    return 0;
}

uint8_t hex_in_file(void)
{
    return file_state != FILE_IDLE;
}

void hex_abandon_file(void)
{
    file_state = FILE_IDLE;
}
