// SPDX-License-Identifier: MIT
#include "Options.h"

#include <algorithm>
#include <charconv>

namespace obj2bin {

// Turns the program's arguments into a CommandLine, driven by one table of options that the help
// text is also built from. parseCommandLine looks up each option by name and calls the function in
// its table entry, which parses the value, checks its range and stores it. Other arguments are
// collected as file names and checked after the loop. Problems travel back as strings, and an
// empty optional means success; after a problem the CommandLine may be partly filled.
const char *const kUsage = "Usage: obj2bin [options] HEXFILE BINFILE\n";

namespace {

// The whole text has to be a number: trailing characters, a sign, or a value beyond 64 bits give
// none.
std::optional<std::uint64_t> parseNumber(std::string_view text)
{
    int base = 10;
    // A bare "0x" keeps its prefix and fails as decimal, because parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// One or two hex digits, with or without 0x: "F" gives 15. The limit of two digits keeps the value
// within 255, so the final cast loses nothing.
std::optional<std::uint8_t> parseFill(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty() || text.size() > 2)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::uint8_t(value);
}

// The last letter, if it is a unit, becomes a shift and the rest goes through parseNumber: "16M"
// is 16 << 20, or 16777216, and "0x10K" is 16384. A unit with no number before it gives none.
std::optional<std::uint64_t> parseSize(std::string_view text)
{
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K':
        case 'k':
            shift = 10;
            break;
        case 'M':
        case 'm':
            shift = 20;
            break;
        case 'G':
        case 'g':
            shift = 30;
            break;
        default:
            break;
        }
        if (shift != 0)
            text.remove_suffix(1);
    }
    const std::optional<std::uint64_t> value = parseNumber(text);
    // Comparing against the limit shifted down keeps the shift below from overflowing. With a 4
    // GiB address space, G allows up to 4, so "4G" passes and "5G" does not.
    if (!value || *value > (SparseImage::kAddressSpace >> shift))
        return std::nullopt;
    return *value << shift;
}

std::string quoted(std::string_view value)
{
    return "'" + std::string(value) + "'";
}

// The value parsed, if it lies in [lowest, highest].
std::optional<std::uint64_t> within(std::optional<std::uint64_t> value, std::uint64_t lowest, std::uint64_t highest)
{
    // An unparsable value and one out of range both end as none, so the caller needs just one
    // message for them.
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return value;
}

// Takes a value parsed from text into to; where it is none, says what the option wants.
template <class T, class To>
std::optional<std::string> take(const std::optional<T> &parsed, To &to, std::string_view wants, std::string_view text)
{
    // Gives, for example, "--fill wants a byte in hex, like FF, not 'XY'"; the target keeps its
    // former value.
    if (!parsed)
        return std::string(wants) + ", not " + quoted(text);
    to = *parsed;
    return std::nullopt;
}

std::optional<std::string> set(bool &flag)
{
    flag = true;
    return std::nullopt;
}

// --start may be this at most, while --end, which is exclusive, may lie one past it.
constexpr std::uint64_t kHighestAddress = SparseImage::kAddressSpace - 1;

// The lambdas capture nothing, so they convert to the plain function pointer in Option. Each
// overwrites its field, so the last of a repeated option wins.
constexpr Option kOptions[] = {
    { {}, "--fill", "HH", "byte for the gaps between data, two hex digits (default FF)",
        [](std::string_view value, CommandLine &line) {
            return take(parseFill(value), line.image.fill, "--fill wants a byte in hex, like FF", value);
        } },
    { {}, "--start", "ADDR", "address where the image starts (default: the lowest data address)",
        [](std::string_view value, CommandLine &line) {
            return take(within(parseNumber(value), 0, kHighestAddress), line.image.start,
                "--start wants an address from 0 to 0xFFFFFFFF", value);
        } },
    { {}, "--end", "ADDR", "leave out the data at ADDR and above, with a warning (default: keep all)",
        [](std::string_view value, CommandLine &line) {
            return take(within(parseNumber(value), 1, SparseImage::kAddressSpace), line.image.end,
                "--end wants an address from 1 to 0x100000000", value);
        } },
    { {}, "--max-size", "N", "largest image to write; K, M, G multiply by 1024s (default 16M)",
        [](std::string_view value, CommandLine &line) {
            return take(within(parseSize(value), 1, SparseImage::kAddressSpace), line.image.maxSize,
                "--max-size wants a size from 1 to 4G", value);
        } },
    { "-q", "--quiet", {}, "print no line on success",
        [](std::string_view, CommandLine &line) { return set(line.quiet); } },
    { "-h", "--help", {}, "show this help", [](std::string_view, CommandLine &line) { return set(line.help); } },
    { {}, "--version", {}, "show the version", [](std::string_view, CommandLine &line) { return set(line.version); } },
    { {}, "--", {}, "end of the options: every argument after it is a file name, - too", nullptr },
};

// The name must not be empty: it would match the first entry that has no short name.
const Option *findOption(std::string_view name)
{
    for (const Option &option : kOptions) {
        if (name == option.shortName || name == option.longName)
            return &option;
    }
    return nullptr;
}

} // namespace

std::span<const Option> options()
{
    return kOptions;
}

std::string optionSynopsis(const Option &option)
{
    std::string text(option.shortName);
    if (!option.shortName.empty() && !option.longName.empty())
        text += ", ";
    text += option.longName;
    if (!option.valueName.empty())
        text += " " + std::string(option.valueName);
    return text;
}

std::string helpText()
{
    std::size_t width = 0;
    for (const Option &option : kOptions)
        width = std::max(width, optionSynopsis(option).size());
    std::string text = std::string(kUsage)
        + "Converts an Intel HEX file into a binary image. A HEXFILE of - reads the standard input,\n"
          "a BINFILE of - writes the standard output.\n"
          "\n"
          "Options:\n";
    for (const Option &option : kOptions) {
        const std::string synopsis = optionSynopsis(option);
        // The widest synopsis gets three spaces after it and shorter ones more, so the
        // descriptions line up. The width is the maximum over the same table, so the subtraction
        // cannot wrap.
        text += "  " + synopsis + std::string(width + 3 - synopsis.size(), ' ') + std::string(option.help) + "\n";
    }
    text += "\n"
            "ADDR and N are decimal, or hexadecimal after 0x.\n"
            "Exit status: 0 converted, 1 bad input or a file error, 2 bad command line, 3 an image larger\n"
            "than --max-size.\n";
    return text;
}

std::optional<std::string> parseCommandLine(const std::vector<std::string> &arguments, CommandLine &commandLine)
{
    // Remembers for each name whether it came after "--", which later decides if "-" means a
    // standard stream.
    struct Name
    {
        std::string text;
        bool optionsEnded = false;
    };
    std::vector<Name> names;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // A lone "-" and an empty argument count as names; names and options may be mixed.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            names.push_back({ argument, optionsEnded });
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // Only long options split at "=": "--fill=AA" becomes "--fill" and "AA", while "-q=1"
        // stays whole and is unknown. "--fill=" has an empty value and does not take the next
        // argument.
        if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const Option *option = findOption(name);
        // A flag given a value, like "--quiet=1", is refused here too, as is "--=x".
        if (!option || (value && option->valueName.empty()))
            return "unknown option " + quoted(argument);
        if (!option->apply) {
            optionsEnded = true;
            continue;
        }
        if (!option->valueName.empty() && !value) {
            if (i + 1 == arguments.size())
                return "option " + quoted(name) + " needs a value";
            // The next argument is taken even if it starts with a dash, and the loop then skips
            // it.
            value = arguments[++i];
        }
        if (auto problem = option->apply(value.value_or(std::string_view()), commandLine))
            return problem;
    }
    // Comes before the names are counted, so that --help works without files; input and output
    // stay empty then.
    if (commandLine.help || commandLine.version)
        return std::nullopt;
    if (names.size() != 2)
        return names.size() < 2 ? "a HEXFILE and a BINFILE are needed" : "too many file names";
    // The end is exclusive, so an end equal to the start would leave no address for the image.
    if (commandLine.image.start && commandLine.image.end && *commandLine.image.end <= *commandLine.image.start)
        return "--end must lie above --start";
    commandLine.input = names[0].text;
    commandLine.output = names[1].text;
    // After "--" a lone dash is a file of that name, so that a caller passing any name after "--" gets a file.
    commandLine.standardInput = commandLine.input == "-" && !names[0].optionsEnded;
    commandLine.standardOutput = commandLine.output == "-" && !names[1].optionsEnded;
    return std::nullopt;
}

} // namespace obj2bin
