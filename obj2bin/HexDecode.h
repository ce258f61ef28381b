// SPDX-License-Identifier: MIT
#pragma once

// Hex digits to bytes: the plain decoder, and the quick ones for whole blocks of digits that must give the same
// bytes and the same verdict on every input (checked by decodersAgree, which the tests and the fuzzer run).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace obj2bin {

inline constexpr unsigned kBadDigit = 0x100;

constexpr int digitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace detail {

// A character to its digit value; kBadDigit marks one that is not a hex digit.
constexpr std::array<std::uint16_t, 256> makeDigitTable()
{
    std::array<std::uint16_t, 256> table {};
    for (unsigned c = 0; c < 256; ++c) {
        const int value = digitValue(static_cast<unsigned char>(c));
        table[c] = value < 0 ? std::uint16_t(kBadDigit) : std::uint16_t(value);
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 256> kDigits = makeDigitTable();

} // namespace detail

// Two characters to their byte; above 0xFF when either is not a hex digit.
inline unsigned pairValue(unsigned char high, unsigned char low)
{
    return unsigned(detail::kDigits[high]) << 4 | detail::kDigits[low];
}

// The reference: 2 * count characters into count bytes, a pair at a time; false when any is not a hex digit.
inline bool decodePlain(const unsigned char *in, std::size_t count, std::uint8_t *out)
{
    unsigned bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned value = pairValue(in[2 * i], in[2 * i + 1]);
        bad |= value;
        out[i] = std::uint8_t(value);
    }
    return bad <= 0xFF;
}

// Whether decodeEight works here: it reads the characters as one little-endian word.
inline constexpr bool kHaveEight = std::endian::native == std::endian::little;

// Decodes eight hex characters into four bytes at once; false when any of them is not a hex digit.
inline bool decodeEight(const unsigned char *in, std::uint8_t *out)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::uint64_t x;
    std::memcpy(&x, in, sizeof x);
    // For bytes below 0x80, c + (0x80 - low) has its top bit set exactly when c >= low, without carries.
    const std::uint64_t digit = (x + (0x80 - '0') * kOnes) & ~(x + (0x80 - '9' - 1) * kOnes);
    const std::uint64_t lower = x | 0x20 * kOnes;
    const std::uint64_t letter = (lower + (0x80 - 'a') * kOnes) & ~(lower + (0x80 - 'f' - 1) * kOnes);
    const bool valid = (x & kHigh) == 0 && ((digit | letter) & kHigh) == kHigh;
    const std::uint64_t nibbles = (x & 0x0F * kOnes) + ((x >> 6) & kOnes) * 9;
    std::uint64_t bytes = ((nibbles & 0x00FF00FF00FF00FFull) << 4) | ((nibbles >> 8) & 0x00FF00FF00FF00FFull);
    bytes = (bytes | bytes >> 8) & 0x0000FFFF0000FFFFull;
    bytes = (bytes | bytes >> 16) & 0xFFFFFFFFull;
    const auto packed = std::uint32_t(bytes);
    std::memcpy(out, &packed, sizeof packed);
    return valid;
}

#if defined(__SSE2__)
inline constexpr bool kHaveThirtyTwo = true;

// Decodes 32 hex characters into 16 bytes at once; false when any of them is not a hex digit.
inline bool decodeThirtyTwo(const unsigned char *in, __m128i &out)
{
    const auto half = [](__m128i x, bool &valid) {
        // Signed compares: characters from 0x80 up count as negative and fail both ranges.
        const __m128i digit
            = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
        const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(
            _mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
        valid = valid && _mm_movemask_epi8(_mm_or_si128(digit, letter)) == 0xFFFF;
        const __m128i letters = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(0x40)), _mm_set1_epi8(0x40));
        const __m128i nibbles
            = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(letters, _mm_set1_epi8(9)));
        // Each 16-bit lane holds the high nibble's character first: value = first << 4 | second.
        return _mm_or_si128(
            _mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0x00F0)), _mm_srli_epi16(nibbles, 8));
    };
    bool valid = true;
    const __m128i first = half(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), valid);
    const __m128i second = half(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)), valid);
    out = _mm_packus_epi16(first, second);
    return valid;
}

inline bool decodeThirtyTwo(const unsigned char *in, std::uint8_t *out)
{
    __m128i bytes;
    const bool valid = decodeThirtyTwo(in, bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
    return valid;
}

// The sum of sixteen bytes.
inline unsigned sumSixteen(__m128i bytes)
{
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return unsigned(_mm_cvtsi128_si32(sums)) + unsigned(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#else
inline constexpr bool kHaveThirtyTwo = false;
#endif

// Whether every quick decoder agrees with decodePlain on the 2 * count characters at in, block by block: the
// same verdict, and the same bytes where the digits are good. Blocks that do not fit are not tried.
inline bool decodersAgree(const unsigned char *in, std::size_t count)
{
    std::uint8_t plain[16];
    std::uint8_t quick[16];
    if constexpr (kHaveEight) {
        for (std::size_t at = 0; at + 4 <= count; at += 4) {
            const bool valid = decodePlain(in + 2 * at, 4, plain);
            if (decodeEight(in + 2 * at, quick) != valid || (valid && std::memcmp(plain, quick, 4) != 0))
                return false;
        }
    }
#if defined(__SSE2__)
    for (std::size_t at = 0; at + 16 <= count; at += 16) {
        const bool valid = decodePlain(in + 2 * at, 16, plain);
        __m128i bytes;
        if (decodeThirtyTwo(in + 2 * at, bytes) != valid)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(quick), bytes);
        if (valid) {
            unsigned sum = 0;
            for (std::uint8_t b : plain)
                sum += b;
            if (std::memcmp(plain, quick, 16) != 0 || sumSixteen(bytes) != sum)
                return false;
        }
    }
#endif
    return true;
}

} // namespace obj2bin
