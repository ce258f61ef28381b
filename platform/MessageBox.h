// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

// A message to the user with a single OK button. The text is the headline; the informative and
// detail texts say what went wrong and what to do about it.
struct Message
{
    QString text;
    QString informative;
    QString detail;
};

// The message box as the windows use it. The real one is a QMessageBox; tests answer it with a double.
class MessageBox
{
public:
    virtual ~MessageBox() = default;
    // Returns once the user has confirmed the box.
    virtual void showModal(QWidget *parent, const Message &message) = 0;
    // Returns at once; the box stays until the user closes it and blocks no other window.
    virtual void showModeless(QWidget *parent, const Message &message) = 0;
};
