// SPDX-License-Identifier: MIT
#include "QtMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

// Both ways of showing build the same warning box here and differ in who ends it: the modal call
// waits in exec() and deletes the box itself, the modeless one returns and leaves that to the
// closing.
QMessageBox *makeBox(QWidget *parent, const Message &message)
{
    auto *box = new QMessageBox(
        QMessageBox::Warning, QCoreApplication::applicationName(), message.text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setInformativeText(message.informative);
    box->setDetailedText(message.detail);
    return box;
}

} // namespace

void QtMessageBox::showModal(QWidget *parent, const Message &message)
{
    QMessageBox *box = makeBox(parent, message);
    box->exec();
    delete box;
}

void QtMessageBox::showModeless(QWidget *parent, const Message &message)
{
    QMessageBox *box = makeBox(parent, message);
    // No pointer is kept, so closing has to free the box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}
