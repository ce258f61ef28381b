// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The words of the messages about the input: how addresses and sizes are shown, the messages built from several
// values, and the "file:line: message" form that editors jump from.
namespace obj2bin {

// A message about the input; line 0 speaks of the file as a whole.
struct Diagnostic
{
    std::uint64_t line = 0;
    std::string message;
    // The image would be larger than --max-size: a fault of the limit rather than of the input.
    bool overLimit = false;
};

// printf into a string of at most 255 characters.
std::string textf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Address as the messages show it: four hex digits below 64 KiB, eight above; widest, when given, is the largest
// address shown beside it, so that both come with the same number of digits.
std::string formatAddress(std::uint64_t address, std::uint64_t widest = 0);
// Size as the messages show it ("2048 bytes", "4 GiB"), rounded up to a tenth.
std::string formatSize(std::uint64_t size);
// A size as --max-size takes it: with K, M or G where that is exact.
std::string formatSizeOption(std::uint64_t size);

// The character c at column, which is no hex digit.
std::string badDigitMessage(unsigned char c, std::size_t column);
// [low, high] is more than maxSize bytes.
std::string tooLargeMessage(std::uint64_t low, std::uint64_t high, std::uint64_t maxSize);
// The byte at address, oldValue from earlierLine (0: not found), newValue from line.
std::string writtenTwiceMessage(
    std::uint64_t address, std::uint8_t oldValue, std::uint64_t earlierLine, std::uint8_t newValue, std::uint64_t line);
// dropped data bytes at or above end.
std::string leftOutWarning(std::uint64_t dropped, std::uint64_t end);

// "file:line: message", or "file: message" for the file as a whole.
std::string located(const std::string &file, const Diagnostic &diagnostic);

} // namespace obj2bin
