// SPDX-License-Identifier: MIT
#include "QtMessageBox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

namespace {

QMessageBox *makeBox(QWidget *parent, const Message &message)
{
    auto *box = new QMessageBox(
        QMessageBox::Warning, QCoreApplication::applicationName(), message.text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setInformativeText(message.informative);
    box->setDetailedText(message.detail);
    // The texts name files and devices: a name holding "<b>" must not turn them into markup, which
    // would also fold their line breaks. The box gives its informative line no format of its own.
    box->setTextFormat(Qt::PlainText);
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text() == message.informative)
            label->setTextFormat(Qt::PlainText);
    }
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
