// SPDX-License-Identifier: MIT
#include "Messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace obj2bin {

// Words the errors, warnings and sizes shown to the user. Nearly all of it goes through textf,
// which formats into a fixed buffer: longer text is cut to 255 characters, and a failed format
// gives an empty string. The message builders nest the address and size formatters, whose
// temporary strings last until the textf call has returned. located() joins strings instead, so a
// long file path is not cut.
std::string textf(const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, n < 0 ? 0 : std::min(std::size_t(n), sizeof buffer - 1));
}

// widest only chooses the number of digits, so that both ends of a range come out alike: 0x100
// beside 0x12345 reads 0x00000100.
std::string formatAddress(std::uint64_t address, std::uint64_t widest)
{
    return textf(
        std::max(address, widest) > 0xFFFF ? "0x%08llX" : "0x%04llX", static_cast<unsigned long long>(address));
}

std::string formatSize(std::uint64_t size)
{
    static constexpr const char *kUnits[] = { "KiB", "MiB", "GiB", "TiB" };
    if (size < 1024)
        return textf("%llu byte%s", static_cast<unsigned long long>(size), size == 1 ? "" : "s");
    std::size_t unit = 0;
    std::uint64_t scale = 1024;
    // scale stays the size of kUnits[unit]; the loop stops at the last unit, however large the
    // size.
    while (unit + 1 < std::size(kUnits) && size >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    // Rounded up, so that a size just over a limit never reads as the limit itself.
    const std::uint64_t tenths = (size * 10 + scale - 1) / scale;
    // 1025 bytes make 11 tenths, "1.1 KiB". One byte below 1 MiB rounds up to 10240 tenths and
    // reads "1024 KiB", since the unit was chosen before rounding.
    if (tenths % 10 == 0)
        return textf("%llu %s", static_cast<unsigned long long>(tenths / 10), kUnits[unit]);
    return textf("%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
        static_cast<unsigned long long>(tenths % 10), kUnits[unit]);
}

std::string formatSizeOption(std::uint64_t size)
{
    static constexpr struct
    {
        unsigned shift;
        char suffix;
    } kSuffixes[] = { { 30, 'G' }, { 20, 'M' }, { 10, 'K' } };
    for (const auto &[shift, suffix] : kSuffixes) {
        // Only exact multiples take a suffix, the largest first: 1572864 gives 1536K, while 1536
        // stays as it is. Zero divides by everything and is kept out, or it would read 0G.
        if (size != 0 && size % (std::uint64_t { 1 } << shift) == 0)
            return textf("%llu%c", static_cast<unsigned long long>(size >> shift), suffix);
    }
    return textf("%llu", static_cast<unsigned long long>(size));
}

std::string badDigitMessage(unsigned char c, std::size_t column)
{
    // Blanks, control characters and bytes from 0x7F up would be unreadable between quotes, so
    // they are shown by value.
    if (c > ' ' && c < 0x7F)
        return textf("not a hex digit: '%c' (column %zu)", c, column);
    return textf("not a hex digit: byte 0x%02X (column %zu)", c, column);
}

std::string tooLargeMessage(std::uint64_t low, std::uint64_t high, std::uint64_t maxSize)
{
    return textf("image %s-%s is %s, more than --max-size %s; keep a range with --start and --end",
        formatAddress(low, high).c_str(), formatAddress(high, low).c_str(), formatSize(high - low + 1).c_str(),
        formatSizeOption(maxSize).c_str());
}

std::string writtenTwiceMessage(
    std::uint64_t address, std::uint8_t oldValue, std::uint64_t earlierLine, std::uint8_t newValue, std::uint64_t line)
{
    const std::string where
        = earlierLine ? textf(" on line %llu", static_cast<unsigned long long>(earlierLine)) : std::string();
    return textf("%s written twice with different values: 0x%02X%s, 0x%02X on line %llu",
        formatAddress(address).c_str(), oldValue, where.c_str(), newValue, static_cast<unsigned long long>(line));
}

std::string leftOutWarning(std::uint64_t dropped, std::uint64_t end)
{
    return textf("warning: %llu byte%s at or above --end %s left out", static_cast<unsigned long long>(dropped),
        dropped == 1 ? "" : "s", formatAddress(end).c_str());
}

std::string located(const std::string &file, const Diagnostic &diagnostic)
{
    const std::string where = diagnostic.line ? file + ":" + std::to_string(diagnostic.line) + ": " : file + ": ";
    return where + diagnostic.message;
}

} // namespace obj2bin
