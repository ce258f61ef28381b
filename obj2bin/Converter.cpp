/*
 * Takes the program from its argument list to its exit status. The arguments are read into a
 * CommandLine, whose numbers go through strict parsers that return nullopt unless the whole text
 * is usable. Then the input is opened, the output prepared, the hex text parsed into a
 * SparseImage, and the range it covers written and committed, in that order. The first step to
 * fail prints its message on err and ends the run, so commit is reached only after a parse and a
 * write without error.
 */
#include "Converter.h"

#include "FileDescriptor.h"
#include "FileSource.h"
#include "OutputFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace obj2bin {

// A const at namespace scope is local to its file by default; the extern declaration in
// Converter.h is what lets other files link to it.
const char *const kVersion = MCS52_VERSION;

namespace {

// A bad command line prints this line without kHelp; --help prints both.
constexpr const char *kUsage = "Usage: obj2bin [options] HEXFILE BINFILE\n";
constexpr const char *kHelp = "Converts an Intel HEX file into a binary image.\n"
                              "\n"
                              "Options:\n"
                              "  --fill HH      byte for the gaps between data, two hex digits (default FF)\n"
                              "  --start ADDR   address where the image starts (default: the lowest data address)\n"
                              "  --max-size N   largest image to write; K, M, G multiply by 1024s (default 16M)\n"
                              "  -q             print no line on success\n"
                              "  -h, --help     show this help\n"
                              "  --version      show the version\n"
                              "  --             end of the options\n"
                              "\n"
                              "ADDR and N are decimal, or hexadecimal after 0x.\n"
                              "Exit status: 0 converted, 1 bad input or a file error, 2 bad command line.\n";

// Gives nullopt unless the whole text is a number that fits 64 bits: from_chars skips no spaces,
// takes no sign for an unsigned type, and must stop at the very end. A bare "0x" is too short to
// lose its prefix, stops at the x and fails. A leading zero does not mean octal: "010" is 10.
std::optional<std::uint64_t> parseNumber(std::string_view text)
{
    int base = 10;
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

// Always hex: "F", "0F" and "0x0F" all give 15. At most two digits may remain after the prefix, so
// value stays within 0xFF and the final cast loses nothing.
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

// The suffix letters are not hex digits, so they stay unambiguous after 0x: "0x10K" is 16 << 10 =
// 16384. A lone "K" leaves empty text, which parseNumber refuses.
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
    // The limit is shifted down instead of the value up, so a huge number is refused before the
    // shift below could overflow.
    if (!value || *value > (SparseImage::kAddressSpace >> shift))
        return std::nullopt;
    return *value << shift;
}

std::string lineLabel(const std::string &file, const Diagnostic &diagnostic)
{
    return diagnostic.line ? file + ":" + std::to_string(diagnostic.line) + ": " : file + ": ";
}

} // namespace

std::optional<std::string> parseCommandLine(const std::vector<std::string> &arguments, CommandLine &commandLine)
{
    std::vector<std::string> names;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // An empty argument or a lone "-" counts as a file name, as does everything after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            names.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-q" || argument == "--quiet") {
            commandLine.quiet = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            commandLine.help = true;
            continue;
        }
        if (argument == "--version") {
            commandLine.version = true;
            continue;
        }
        std::string option = argument;
        std::optional<std::string> value;
        // Splits "--fill=00" at the first '='. "--fill=" gives a value that is present but empty,
        // so it does not take the next argument and is refused by parseFill.
        if (const std::size_t equals = argument.find('=');
            argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            option = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (option != "--fill" && option != "--start" && option != "--max-size")
            return "unknown option '" + argument + "'";
        if (!value) {
            if (i + 1 == arguments.size())
                return "option '" + option + "' needs a value";
            // The next argument is consumed whatever it looks like: in "--start -q" the "-q"
            // becomes the address and is refused. A repeated option overwrites the earlier value.
            value = arguments[++i];
        }
        if (option == "--fill") {
            const auto fill = parseFill(*value);
            if (!fill)
                return "--fill wants a byte in hex, like FF, not '" + *value + "'";
            commandLine.image.fill = *fill;
        } else if (option == "--start") {
            const auto start = parseNumber(*value);
            if (!start || *start >= SparseImage::kAddressSpace)
                return "--start wants an address from 0 to 0xFFFFFFFF, not '" + *value + "'";
            commandLine.image.start = *start;
        } else {
            const auto size = parseSize(*value);
            if (!size || *size == 0)
                return "--max-size wants a size from 1 to 4G, not '" + *value + "'";
            commandLine.image.maxSize = *size;
        }
    }
    // Help and version need no file names, so input and output stay empty here. A bad option
    // anywhere on the line has already been reported by now.
    if (commandLine.help || commandLine.version)
        return std::nullopt;
    if (names.size() != 2)
        return names.size() < 2 ? "a HEXFILE and a BINFILE are needed" : "too many file names";
    commandLine.input = names[0];
    commandLine.output = names[1];
    return std::nullopt;
}

ExitCode runConverter(
    const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err, bool unnamedTemporary)
{
    CommandLine commandLine;
    if (const auto problem = parseCommandLine(arguments, commandLine)) {
        err << "obj2bin: " << *problem << '\n' << kUsage << "Try 'obj2bin --help' for more.\n";
        return ExitCode::UsageError;
    }
    if (commandLine.help) {
        out << kUsage << kHelp;
        return ExitCode::Success;
    }
    if (commandLine.version) {
        out << "obj2bin " << kVersion << '\n';
        return ExitCode::Success;
    }

    const std::string &hexName = commandLine.input;
    const std::string &binName = commandLine.output;
    FileDescriptor input(::open(hexName.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat inputStat = {};
    // When open fails, fstat is not called, so errno still holds the reason from open.
    if (input.get() < 0 || ::fstat(input.get(), &inputStat) != 0) {
        err << hexName << ": cannot open: " << std::strerror(errno) << '\n';
        return ExitCode::DataError;
    }
    // Opening a directory read-only succeeds, so it has to be caught here by its type.
    if (S_ISDIR(inputStat.st_mode)) {
        err << hexName << ": cannot read: " << std::strerror(EISDIR) << '\n';
        return ExitCode::DataError;
    }

    // The output is prepared first: a bad output name is told before a long conversion, not after it.
    OutputFile output;
    std::string problem;
    if (!output.create(binName, &inputStat, problem, unnamedTemporary)) {
        err << binName << ": " << problem << '\n';
        return ExitCode::DataError;
    }

    SparseImage image(commandLine.image.fill);
    FileSource source(input.get());
    const ParseResult parsed = parseHex(source, image, commandLine.image);
    for (const Diagnostic &warning : parsed.warnings)
        err << lineLabel(hexName, warning) << warning.message << '\n';
    if (parsed.error) {
        err << lineLabel(hexName, *parsed.error) << parsed.error->message << '\n';
        return ExitCode::DataError;
    }
    // commit runs only if write succeeded, and whichever fails leaves its reason in problem.
    if (!output.write(image, parsed.first, parsed.last, problem) || !output.commit(problem)) {
        err << binName << ": " << problem << '\n';
        return ExitCode::DataError;
    }
    if (!commandLine.quiet) {
        // The last address sets the width of both: 0x0100-0x01FF, but 0x00000100-0x00010000.
        const bool wide = parsed.last > 0xFFFF;
        char range[64];
        std::snprintf(range, sizeof range, wide ? "0x%08llX-0x%08llX" : "0x%04llX-0x%04llX",
            static_cast<unsigned long long>(parsed.first), static_cast<unsigned long long>(parsed.last));
        out << binName << ": " << parsed.size() << (parsed.size() == 1 ? " byte, " : " bytes, ") << range << '\n';
    }
    return ExitCode::Success;
}

} // namespace obj2bin
