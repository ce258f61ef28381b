// SPDX-License-Identifier: MIT
// Writes a deterministic Intel HEX file of random data for the converter's benchmark: SIZE bytes from address 0
// in records of 16 bytes, with an extended linear address record at every 64 KiB.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kRecordBytes = 16;
// A multiple of kRecordBytes, so the loop in main lands on every page start exactly and no data
// record crosses a page.
constexpr std::size_t kPage = 0x10000;

// The fixed seed makes each run with the same SIZE write the same bytes.
std::uint64_t gState = 0x0123456789ABCDEFull;

std::uint64_t nextRandom()
{
    // splitmix64
    std::uint64_t z = (gState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Both the size and address >> 8 must fit in a byte, since put indexes kDigits with the high
// nibble unmasked.
void putRecord(std::string &out, unsigned address, unsigned type, const std::uint8_t *data, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    unsigned sum = unsigned(size) + (address >> 8) + (address & 0xFF) + type;
    auto put = [&](unsigned byte) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    };
    out += ':';
    put(unsigned(size));
    put(address >> 8);
    put(address & 0xFF);
    put(type);
    for (std::size_t i = 0; i < size; ++i) {
        put(data[i]);
        sum += data[i];
    }
    // Two's complement of the sum: the end record sums to 1 and gets FF. The outer mask turns
    // 0x100 into 00 when the low byte is zero.
    put((0x100 - (sum & 0xFF)) & 0xFF);
    out += '\n';
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: obj2bin_genhex SIZE > FILE.hex\n");
        return 2;
    }
    // Base 0 also accepts hexadecimal, such as 0x10000.
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 0);
    std::string out;
    out.reserve(1 << 22);
    std::uint8_t data[kRecordBytes];
    for (std::uint64_t address = 0; address < size; address += kRecordBytes) {
        if (address % kPage == 0) {
            const std::uint8_t upper[2] = { std::uint8_t(address >> 24), std::uint8_t(address >> 16) };
            putRecord(out, 0, 4, upper, 2);
        }
        // The last record may be short: SIZE 20 gives records of 16 and 4 bytes.
        const std::size_t n = std::size_t(size - address < kRecordBytes ? size - address : kRecordBytes);
        for (std::size_t i = 0; i < n; i += 8) {
            const std::uint64_t r = nextRandom();
            for (std::size_t j = 0; j < 8 && i + j < n; ++j)
                data[i + j] = std::uint8_t(r >> (8 * j));
        }
        putRecord(out, unsigned(address & 0xFFFF), 0, data, n);
        // One pass adds at most 60 characters (16 for the address record, 44 for the data), so the
        // 64 spare keep the string within its reserved capacity.
        if (out.size() >= (1 << 22) - 64) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    const std::uint8_t none[1] = {};
    putRecord(out, 0, 1, none, 0);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
