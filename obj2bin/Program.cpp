// SPDX-License-Identifier: MIT
#include "Program.h"

#include "FileDescriptor.h"
#include "FileSource.h"
#include "OutputFile.h"
#include "ParallelPlan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace obj2bin {

// Runs one conversion from the arguments to the exit code: it parses the command line, opens the
// input, prepares the output, decodes the hex text into a SparseImage and writes that image out.
// The output takes its final place only in commit, after parsing and writing have succeeded. Each
// failure prints its message to err and returns at once, leaving the cleanup to the destructors.
const char *const kVersion = MCS52_VERSION;

namespace {

// The hex file as opened: the standard input, or a file of its own.
struct Input
{
    std::string name;
    FileDescriptor file;
    int fd = -1;
    struct stat info = {};
};

// What a command line that asks for no conversion gets: its fault, the help or the version.
std::optional<ExitCode> answerWithoutConverting(
    const std::vector<std::string> &arguments, CommandLine &commandLine, std::ostream &out, std::ostream &err)
{
    if (const auto problem = parseCommandLine(arguments, commandLine)) {
        err << "obj2bin: " << *problem << '\n' << kUsage << "Try 'obj2bin --help' for more.\n";
        return ExitCode::UsageError;
    }
    if (commandLine.help) {
        out << helpText();
        return ExitCode::Success;
    }
    if (commandLine.version) {
        out << "obj2bin " << kVersion << '\n';
        return ExitCode::Success;
    }
    return std::nullopt;
}

bool openInput(const CommandLine &commandLine, const Start &start, Input &input, std::ostream &err)
{
    if (commandLine.standardInput && start.closed.input) {
        err << input.name << ": is closed; there is nothing to read\n";
        return false;
    }
    input.file.reset(commandLine.standardInput ? -1 : ::open(input.name.c_str(), O_RDONLY | O_CLOEXEC));
    input.fd = commandLine.standardInput ? STDIN_FILENO : input.file.get();
    if (input.fd < 0 || ::fstat(input.fd, &input.info) != 0) {
        err << input.name << ": cannot open: " << std::strerror(errno) << '\n';
        return false;
    }
    if (S_ISDIR(input.info.st_mode)) {
        err << input.name << ": cannot read: " << std::strerror(EISDIR) << '\n';
        return false;
    }
    return true;
}

bool prepareOutput(const CommandLine &commandLine, const Start &start, const std::string &name, const Input &input,
    OutputFile &output, std::ostream &err)
{
    if (commandLine.standardOutput && start.closed.output) {
        err << name << ": is closed; the image has nowhere to go\n";
        return false;
    }
    if (commandLine.standardOutput) {
        // A shell's ">> in.hex" would add the image to the file being read.
        struct stat outputStat = {};
        if (::fstat(STDOUT_FILENO, &outputStat) == 0 && S_ISREG(outputStat.st_mode)
            && outputStat.st_dev == input.info.st_dev && outputStat.st_ino == input.info.st_ino) {
            err << name << ": is the input file; refusing to write into it\n";
            return false;
        }
        output.attach(STDOUT_FILENO);
        return true;
    }
    std::string problem;
    if (!output.create(name, &input.info, problem, start.unnamedTemporary)) {
        err << name << ": " << problem << '\n';
        return false;
    }
    return true;
}

// Decodes source into image; a large file into the output's temporary file mapped, where that can be done, so that
// the image is written as it is decoded. Should the image not start where the mapping does (data below the first
// piece's, rare), it is decoded again into memory of its own.
ParseResult decode(FileSource &source, OutputFile &output, const ImageOptions &options, SparseImage &image)
{
    const std::optional<std::uint64_t> base
        = worthCutting(source.size(), Threads {}) ? likelyFirstAddress(source, options) : std::nullopt;
    if (base) {
        // The image lies within maxSize of its first byte. Room for that, or at least for the hex's own size:
        // twice the data it can hold, gaps aside.
        const std::uint64_t size = std::min(options.maxSize, SparseImage::kAddressSpace - *base);
        if (const std::optional<SparseImage::Window> window = output.map(*base, size, std::min(size, *source.size())))
            image = SparseImage(options.fill, *window);
    }
    ParseResult parsed = parseHex(source, image, options);
    if (!parsed.ok() || parsed.first == image.window().base || !image.window().origin)
        return parsed;
    output.unmap();
    image = SparseImage(options.fill);
    std::string reason;
    if (!source.rewind(reason)) {
        parsed.error = Diagnostic { 0, "cannot read: " + reason };
        return parsed;
    }
    return parseHex(source, image, options);
}

bool writeImage(
    const ParseResult &parsed, const SparseImage &image, const std::string &name, OutputFile &output, std::ostream &err)
{
    const bool inPlace = output.kind() == OutputFile::Kind::InPlace;
    if (inPlace)
        err << name << ": warning: its directory takes no new file: written in place, not replaced whole\n";
    std::string problem;
    if (!output.write(image, parsed.first, parsed.last, problem) || !output.commit(problem)) {
        err << name << ": " << problem << (inPlace ? "; its old contents are partly overwritten" : "") << '\n';
        return false;
    }
    return true;
}

// The line on success: the output, its size and its range.
void reportWritten(const ParseResult &parsed, const std::string &name, std::ostream &report)
{
    const bool wide = parsed.last > 0xFFFF;
    char range[64];
    std::snprintf(range, sizeof range, wide ? "0x%08llX-0x%08llX" : "0x%04llX-0x%04llX",
        static_cast<unsigned long long>(parsed.first), static_cast<unsigned long long>(parsed.last));
    report << name << ": " << parsed.size() << (parsed.size() == 1 ? " byte, " : " bytes, ") << range << '\n';
}

} // namespace

ExitCode runConverter(
    const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err, const Start &start)
{
    CommandLine commandLine;
    if (const std::optional<ExitCode> answer = answerWithoutConverting(arguments, commandLine, out, err))
        return *answer;

    Input input;
    input.name = commandLine.standardInput ? "(standard input)" : commandLine.input;
    const std::string binName = commandLine.standardOutput ? "(standard output)" : commandLine.output;
    if (!openInput(commandLine, start, input, err))
        return ExitCode::DataError;
    // The output is prepared first: a bad output name is told before a long conversion, not after it.
    OutputFile output;
    if (!prepareOutput(commandLine, start, binName, input, output, err))
        return ExitCode::DataError;

    SparseImage image(commandLine.image.fill);
    FileSource source(input.fd);
    const ParseResult parsed = decode(source, output, commandLine.image, image);
    for (const Diagnostic &warning : parsed.warnings)
        err << located(input.name, warning) << '\n';
    if (parsed.error) {
        err << located(input.name, *parsed.error) << '\n';
        return parsed.error->overLimit ? ExitCode::TooLarge : ExitCode::DataError;
    }
    if (!writeImage(parsed, image, binName, output, err))
        return ExitCode::DataError;
    // The image itself on the standard output: the line goes with the other messages.
    if (!commandLine.quiet)
        reportWritten(parsed, binName, commandLine.standardOutput ? err : out);
    return ExitCode::Success;
}

} // namespace obj2bin
