#include "BoardWindow.h"

#include "SSPanel.h"
#include "Terminal.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTest>

namespace EndToEnd {

HexImage parseHex(const QByteArray &text)
{
    HexImage image;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        const QByteArray record = QByteArray::fromHex(line.mid(1));
        if (!line.startsWith(':') || record.size() < 5 || record.at(3) != 0)
            continue;
        const int length = quint8(record.at(0));
        const int address = (quint8(record.at(1)) << 8) | quint8(record.at(2));
        for (int i = 0; i < length && 4 + i < record.size(); ++i) {
            const auto byte = quint8(record.at(4 + i));
            image.bytes[address + i] = byte;
            image.sum = quint16(image.sum + byte);
            ++image.count;
        }
    }
    return image;
}

QByteArray shownOk(const HexImage &image)
{
    return QStringLiteral("OK %1 %2").arg(image.count).arg(image.sum, 4, 16, QLatin1Char('0')).toUpper().toLatin1()
        + kShownPrompt;
}

QByteArray shownErr(int line)
{
    return "ERR line " + QByteArray::number(line) + kShownPrompt;
}

QMap<int, quint8> parseDump(const QByteArray &text)
{
    static const QRegularExpression dumpLine(QStringLiteral("^([0-9A-F]{4}):((?: [0-9A-F]{2})+)$"));
    QMap<int, quint8> bytes;
    for (const QByteArray &line : text.split('\n')) {
        const QRegularExpressionMatch m = dumpLine.match(QString::fromLatin1(line.trimmed()));
        if (!m.hasMatch())
            continue;
        int address = m.captured(1).toInt(nullptr, 16);
        for (const QString &byte : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            bytes[address++] = quint8(byte.toUInt(nullptr, 16));
    }
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

} // namespace EndToEnd

BoardWindow::BoardWindow(const QString &device)
{
    // The port resolves COM1 when it opens; the window starts on COM1.
    qputenv("MCS52_COM1", device.toLocal8Bit());
    m_window = std::make_unique<MainWindow>(MainWindowServices { &m_port, &beeper, &messages, &starter, nullptr });
}

BoardWindow::~BoardWindow()
{
    m_window.reset();
    qunsetenv("MCS52_COM1");
}

bool BoardWindow::show()
{
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window.get());
}

QSerialPort *BoardWindow::serialPort() const
{
    return m_port.findChild<QSerialPort *>();
}

bool BoardWindow::click(const char *name)
{
    QWidget *widget = control(name);
    if (!widget)
        return false;
    QTest::mouseClick(widget, Qt::LeftButton);
    return true;
}

QString BoardWindow::onoff() const
{
    return control<SSPanel>("onoff")->caption();
}

QByteArray BoardWindow::text() const
{
    return m_window->terminal()->text();
}

void BoardWindow::typeLine(const QString &keys)
{
    QWidget *buffer = control("buffer");
    QTest::keyClicks(buffer, keys);
    QTest::keyClick(buffer, Qt::Key_Return);
}

bool BoardWindow::talkAndSettle()
{
    static const QByteArray kAnswer = QByteArrayLiteral("Unknown command, try help") + EndToEnd::kShownPrompt;
    if (!m_port.isOpen() && !click("talk"))
        return false;
    typeLine(QStringLiteral("settle"));
    if (!EndToEnd::waitFor([this] { return text().endsWith(kAnswer); }))
        return false;
    m_window->terminal()->clearClick();
    beeper.count = 0;
    return m_port.isOpen();
}

bool BoardWindow::hasSendFrame() const
{
    return control("getfile") && control<QLineEdit>("Choose") && control<QAbstractButton>("Download")
        && control<QAbstractButton>("Cancel");
}

bool BoardWindow::download(const QString &path)
{
    if (!hasSendFrame() || !click("send"))
        return false;
    auto *choose = control<QLineEdit>("Choose");
    choose->clear();
    QTest::keyClicks(choose, path);
    return click("Download");
}
