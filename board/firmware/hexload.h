// SPDX-License-Identifier: MIT
/* Intel HEX loader: records go into XDATA at their address as they arrive. */
#ifndef HEXLOAD_H
#define HEXLOAD_H

#include <stdint.h>

/* A line that starts with ':' is a record; the ':' itself is not passed on. */
void hex_begin_line(void);
void hex_char(uint8_t c);
/* Returns 1 when it has answered (OK or ERR) and the prompt is due. */
uint8_t hex_end_line(void);
/* True between the first record of a file and its end record. */
uint8_t hex_in_file(void);
/* A command line ends a file that never sent its end record. */
void hex_abandon_file(void);

#endif
