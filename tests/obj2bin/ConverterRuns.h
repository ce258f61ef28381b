// SPDX-License-Identifier: MIT
#pragma once

#include "HexParser.h"
#include "MemorySource.h"
#include "Program.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The converter run in the test's process or found built, the files it reads and writes, and what a reading gave.

inline const QByteArray kOldOutput = "old output, kept on failure";

struct Run
{
    obj2bin::ExitCode status = obj2bin::ExitCode::Success;
    QString out;
    QString err;
};

inline Run convert(const QStringList &arguments, bool unnamedTemporary = true)
{
    std::vector<std::string> args;
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());
    std::ostringstream out;
    std::ostringstream err;
    Run run;
    obj2bin::Start start;
    start.unnamedTemporary = unnamedTemporary;
    run.status = obj2bin::runConverter(args, out, err, start);
    run.out = QString::fromStdString(out.str());
    run.err = QString::fromStdString(err.str());
    return run;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// Where two images part: the first offset whose bytes differ, or the sizes.
inline QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    const qsizetype common = qMin(actual.size(), expected.size());
    for (qsizetype at = 0; at < common; ++at) {
        if (actual[at] != expected[at])
            return QString("at offset 0x%1: 0x%2, expected 0x%3")
                .arg(at, 0, 16)
                .arg(quint8(actual[at]), 2, 16, QChar('0'))
                .arg(quint8(expected[at]), 2, 16, QChar('0'));
    }
    return QString("%1 bytes, expected %2").arg(actual.size()).arg(expected.size());
}

inline QStringList entries(const QString &directory)
{
    QStringList names
        = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The built program: ctest says where it is; run by hand, the test finds it from its own place in the build.
inline QString programPath()
{
    const QString bin = qEnvironmentVariable("MCS52_BIN_DIR", QCoreApplication::applicationDirPath() + "/../bin");
    return QDir(bin).filePath("obj2bin");
}

// What a reading gave, in a few words and the image, so that a difference shows where it lies.
inline QString describe(const obj2bin::ParseResult &result, const obj2bin::SparseImage &image)
{
    QStringList words;
    for (const obj2bin::Diagnostic &warning : result.warnings)
        words << QString("line %1: %2").arg(warning.line).arg(QString::fromStdString(warning.message));
    if (!result.ok())
        return (
            words << QString("line %1: %2").arg(result.error->line).arg(QString::fromStdString(result.error->message)))
            .join("; ");
    QByteArray bytes;
    image.forEachRun(result.first, result.last, [&](const std::uint8_t *run, std::size_t count) {
        bytes.append(reinterpret_cast<const char *>(run), qsizetype(count));
    });
    return (words << QString("0x%1-0x%2: %3")
                         .arg(result.first, 0, 16)
                         .arg(result.last, 0, 16)
                         .arg(QString::fromLatin1(bytes.toHex())))
        .join("; ");
}

// The options of a table's row: a start of -1 is none.
inline obj2bin::ImageOptions imageOptions(qint64 start, quint64 maxSize)
{
    obj2bin::ImageOptions options;
    options.maxSize = maxSize;
    if (start >= 0)
        options.start = quint64(start);
    return options;
}

// What the careful path alone gives on text, in one pass, described.
inline QString readCarefully(std::string_view text, const obj2bin::ImageOptions &options)
{
    obj2bin::SparseImage image;
    obj2bin::MemorySource source(text);
    return describe(obj2bin::parseHexCarefully(source, image, options), image);
}
