// SPDX-License-Identifier: MIT
#include "Program.h"

#include "FileDescriptor.h"
#include "FileSource.h"
#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace obj2bin {

const char *const kVersion = MCS52_VERSION;

namespace {

std::string lineLabel(const std::string &file, const Diagnostic &diagnostic)
{
    return diagnostic.line ? file + ":" + std::to_string(diagnostic.line) + ": " : file + ": ";
}

} // namespace

ExitCode runConverter(
    const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err, const Start &start)
{
    CommandLine commandLine;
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

    const std::string hexName = commandLine.standardInput ? "(standard input)" : commandLine.input;
    const std::string binName = commandLine.standardOutput ? "(standard output)" : commandLine.output;
    if (commandLine.standardInput && start.closed.input) {
        err << hexName << ": is closed; there is nothing to read\n";
        return ExitCode::DataError;
    }
    FileDescriptor input(commandLine.standardInput ? -1 : ::open(hexName.c_str(), O_RDONLY | O_CLOEXEC));
    const int inputFd = commandLine.standardInput ? STDIN_FILENO : input.get();
    struct stat inputStat = {};
    if (inputFd < 0 || ::fstat(inputFd, &inputStat) != 0) {
        err << hexName << ": cannot open: " << std::strerror(errno) << '\n';
        return ExitCode::DataError;
    }
    if (S_ISDIR(inputStat.st_mode)) {
        err << hexName << ": cannot read: " << std::strerror(EISDIR) << '\n';
        return ExitCode::DataError;
    }

    // The output is prepared first: a bad output name is told before a long conversion, not after it.
    OutputFile output;
    std::string problem;
    if (commandLine.standardOutput && start.closed.output) {
        err << binName << ": is closed; the image has nowhere to go\n";
        return ExitCode::DataError;
    }
    if (commandLine.standardOutput) {
        // A shell's ">> in.hex" would add the image to the file being read.
        struct stat outputStat = {};
        if (::fstat(STDOUT_FILENO, &outputStat) == 0 && S_ISREG(outputStat.st_mode)
            && outputStat.st_dev == inputStat.st_dev && outputStat.st_ino == inputStat.st_ino) {
            err << binName << ": is the input file; refusing to write into it\n";
            return ExitCode::DataError;
        }
        output.attach(STDOUT_FILENO);
    } else if (!output.create(binName, &inputStat, problem, start.unnamedTemporary)) {
        err << binName << ": " << problem << '\n';
        return ExitCode::DataError;
    }

    SparseImage image(commandLine.image.fill);
    FileSource source(inputFd);
    const ParseResult parsed = parseHex(source, image, commandLine.image);
    for (const Diagnostic &warning : parsed.warnings)
        err << lineLabel(hexName, warning) << warning.message << '\n';
    if (parsed.error) {
        err << lineLabel(hexName, *parsed.error) << parsed.error->message << '\n';
        return ExitCode::DataError;
    }
    const bool inPlace = output.kind() == OutputFile::Kind::InPlace;
    if (inPlace)
        err << binName << ": warning: its directory takes no new file: written in place, not replaced whole\n";
    if (!output.write(image, parsed.first, parsed.last, problem) || !output.commit(problem)) {
        err << binName << ": " << problem << (inPlace ? "; its old contents are partly overwritten" : "") << '\n';
        return ExitCode::DataError;
    }
    if (!commandLine.quiet) {
        const bool wide = parsed.last > 0xFFFF;
        char range[64];
        std::snprintf(range, sizeof range, wide ? "0x%08llX-0x%08llX" : "0x%04llX-0x%04llX",
            static_cast<unsigned long long>(parsed.first), static_cast<unsigned long long>(parsed.last));
        // The image itself on the standard output: the line goes with the other messages.
        std::ostream &report = commandLine.standardOutput ? err : out;
        report << binName << ": " << parsed.size() << (parsed.size() == 1 ? " byte, " : " bytes, ") << range << '\n';
    }
    return ExitCode::Success;
}

} // namespace obj2bin
