// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// What the converter wrote on its error output, told in the window's words. Its lines begin with
// the name they are about ("NAME: reason", "NAME:LINE: reason"): such a line names the path that
// was tried, whole, or with the middle of a long path left out so that the reason stays; a line
// about an empty box names the box instead.
namespace ConverterReply {

struct Names
{
    QString hexFile; // the two names as the converter was given them (see FileNames)
    QString binFile;
    QString folder; // where a name without a full path is read and written
};

// The lines told for the window, one a line, then a sentence on where a name without a full path
// was taken; empty when the converter wrote nothing. Long output keeps its first lines and its
// last, which says why the converter stopped.
QString explain(const QByteArray &errorOutput, const Names &names);

// The text with its middle left out where it is longer than maxLength.
QString cutMiddle(const QString &text, qsizetype maxLength);

} // namespace ConverterReply
