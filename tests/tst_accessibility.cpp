#include "AllWindows.h"
#include "Captioned.h"
#include "SSCommand.h"
#include "SSFrame.h"
#include "SSPanel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

QString roleName(QAccessible::Role role)
{
    return QString::number(int(role), 16);
}

// What a screen reader must be told of a control of this kind: its role, and its name where the
// control shows one (empty: any name, but one there must be).
struct Expected
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

Expected expectedFor(QWidget *widget)
{
    if (auto *panel = qobject_cast<SSPanel *>(widget))
        return { QAccessible::StaticText, panel->caption() };
    if (auto *frame = qobject_cast<SSFrame *>(widget))
        return { QAccessible::Grouping, frame->caption() };
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return { QAccessible::Button, QString(button->text()).remove(QLatin1Char('&')) };
    if (auto *label = qobject_cast<QLabel *>(widget))
        return { QAccessible::StaticText, QString(label->text()).remove(QLatin1Char('&')) };
    if (qobject_cast<QLineEdit *>(widget))
        return { QAccessible::EditableText, {} };
    if (qobject_cast<QListWidget *>(widget))
        return { QAccessible::List, {} };
    if (qobject_cast<QComboBox *>(widget))
        return { QAccessible::ComboBox, {} };
    if (qobject_cast<QProgressBar *>(widget))
        return { QAccessible::ProgressBar, {} };
    return {};
}

// The named controls of a window, its own lists' viewports and scroll bars left out.
QList<QWidget *> namedControls(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
            controls << widget;
    }
    return controls;
}

} // namespace

// Every window and control as assistive technology meets it through Qt's accessibility interfaces.
class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowsAreWindows();
    void everyControlHasRoleAndName();
    void listsShowTheirEntries();
    void panelNameFollowsItsText();
    void buttonsReachedByTabPressedBySpace_data();
    void buttonsReachedByTabPressedBySpace();

private:
    std::unique_ptr<AllWindows> m_windows;
};

void tst_Accessibility::init()
{
    m_windows = std::make_unique<AllWindows>();
    QVERIFY(m_windows->open());
}

void tst_Accessibility::cleanup()
{
    m_windows.reset();
}

void tst_Accessibility::windowsAreWindows()
{
    const QList<std::pair<QWidget *, QAccessible::Role>> windows { { m_windows->main(), QAccessible::Window },
        { m_windows->converter(), QAccessible::Window }, { m_windows->chooser(), QAccessible::Dialog } };
    for (const auto &[window, role] : windows) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(window);
        QVERIFY2(face, qPrintable(window->objectName()));
        QCOMPARE(face->role(), role);
        QCOMPARE(face->text(QAccessible::Name), window->windowTitle());
    }
}

void tst_Accessibility::everyControlHasRoleAndName()
{
    QStringList wrong;
    for (QWidget *window : m_windows->windows()) {
        for (QWidget *widget : namedControls(window)) {
            const Expected expected = expectedFor(widget);
            if (expected.role == QAccessible::NoRole)
                continue; // a container of the layout, or a box with an interface of its own
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            const QString where = window->objectName() + QLatin1Char('/') + widget->objectName();
            if (!face) {
                wrong << where + QStringLiteral(": no interface");
                continue;
            }
            const QString name = face->text(QAccessible::Name);
            if (face->role() != expected.role)
                wrong << QStringLiteral("%1: role %2, not %3")
                             .arg(where, roleName(face->role()), roleName(expected.role));
            if (name.trimmed().isEmpty() || (!expected.name.isEmpty() && name != expected.name))
                wrong << QStringLiteral("%1: named \"%2\", not \"%3\"").arg(where, name, expected.name);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

void tst_Accessibility::listsShowTheirEntries()
{
    for (QWidget *window :
        { static_cast<QWidget *>(m_windows->main()), static_cast<QWidget *>(m_windows->chooser()) }) {
        for (auto *list : window->findChildren<QListWidget *>()) {
            if (!list->isVisible())
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(list);
            QVERIFY(face);
            QVERIFY2(list->count() > 0, qPrintable(list->objectName()));
            QStringList read;
            for (int i = 0; i < face->childCount(); ++i) {
                if (face->child(i)->role() == QAccessible::ListItem)
                    read << face->child(i)->text(QAccessible::Name);
            }
            QStringList shown;
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            QCOMPARE(read, shown);
        }
    }
}

void tst_Accessibility::panelNameFollowsItsText()
{
    QWidget *onoff = control(m_windows->main(), "onoff");
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(onoff);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral(" ON"));
    m_windows->main()->talkClick();
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral(" OFF"));
    m_windows->main()->baudClick();
    QCOMPARE(QAccessible::queryAccessibleInterface(control(m_windows->main(), "baudrate"))->text(QAccessible::Name),
        QStringLiteral("1200"));
}

void tst_Accessibility::buttonsReachedByTabPressedBySpace_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("button");
    const QList<std::pair<int, QStringList>> buttons {
        { 0,
            { "talk", "Clear", "comset", "hexbin", "send", "EXIT", "baud", "comport", "closy", "Download", "Cancel" } },
        { 1, { "Command3D1", "Command3D2", "Command3D3", "Command3D4", "Command3D5" } },
        { 2, { "Ok", "Close" } },
    };
    for (const auto &[window, names] : buttons) {
        for (const QString &name : names)
            QTest::addRow("%s", qPrintable(name)) << window << name;
    }
}

void tst_Accessibility::buttonsReachedByTabPressedBySpace()
{
    QFETCH(int, window);
    QFETCH(QString, button);
    QWidget *top = m_windows->windows().at(window);
    auto *widget = control<QAbstractButton>(top, qPrintable(button));
    top->activateWindow();
    QVERIFY2(tabChain(widget).contains(button), qPrintable(tabChain(widget).join(QLatin1Char(' '))));

    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face && face->actionInterface());
    QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    QSignalSpy clicked(widget, &QAbstractButton::clicked);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Space);
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
