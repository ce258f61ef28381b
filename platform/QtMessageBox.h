// SPDX-License-Identifier: MIT
#pragma once

#include "MessageBox.h"

// The real message box: a QMessageBox with one OK button, titled with the program's name.
class QtMessageBox final : public MessageBox
{
public:
    void showModal(QWidget *parent, const Message &message) override;
    void showModeless(QWidget *parent, const Message &message) override;
};
