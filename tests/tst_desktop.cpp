// SPDX-License-Identifier: MIT
#include "AllWindows.h"
#include "Captioned.h"
#include "SSCommand.h"
#include "SSFrame.h"
#include "SendFile.h"
#include "Themes.h"
#include "Twips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>
#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr int kProgramStartMs = 20000;

double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A control's caption, read and written whatever kind of control it is; empty for one without.
QString captionOf(QWidget *widget)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *captioned = qobject_cast<Captioned *>(widget))
        return captioned->caption();
    if (auto *box = qobject_cast<QLineEdit *>(widget))
        return box->text();
    return {};
}

void setCaptionOf(QWidget *widget, const QString &caption)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(caption);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(caption);
    else if (auto *captioned = qobject_cast<Captioned *>(widget))
        captioned->setCaption(caption);
    else if (auto *box = qobject_cast<QLineEdit *>(widget))
        box->setText(caption);
}

struct Legibility
{
    double ratio = 0;
    QRgb text = 0;
    QRgb face = 0;
    int pixels = 0; // pixels that the caption changes
};

// Where the caption is drawn, the colour under it (the face) and the colour of the caption farthest
// from it: the control is drawn with its caption and once more without, and the pixels that differ
// are the caption's.
Legibility legibility(QWidget *widget)
{
    const QString caption = captionOf(widget);
    const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    setCaptionOf(widget, QString());
    const QImage blank = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    setCaptionOf(widget, caption);

    Legibility result;
    std::map<QRgb, int> faces;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != blank.pixel(x, y)) {
                ++faces[blank.pixel(x, y)];
                ++result.pixels;
            }
        }
    }
    if (faces.empty())
        return result;
    result.face
        = std::max_element(faces.begin(), faces.end(), [](auto a, auto b) { return a.second < b.second; })->first;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            if (pixel != blank.pixel(x, y) && contrast(pixel, result.face) > result.ratio) {
                result.ratio = contrast(pixel, result.face);
                result.text = pixel;
            }
        }
    }
    return result;
}

// The room a control gives its caption, and the room the caption needs in the control's font;
// an empty room for a box, whose text scrolls.
struct Fit
{
    QRect room;
    QSize needed;
};

Fit fitOf(QWidget *widget)
{
    const QFontMetrics metrics(widget->font());
    QString text = captionOf(widget);
    text.remove(QLatin1Char('&')); // the access key's mark is not drawn
    Fit fit { {}, QSize(metrics.horizontalAdvance(text), metrics.height()) };
    if (auto *frame = qobject_cast<SSFrame *>(widget)) {
        // The caption breaks the etched line, which is 5 pixels in from the right edge.
        fit.room = frame->rect().adjusted(8, 2, -5, 0);
        fit.needed = frame->captionRect().size();
    } else if (auto *command = qobject_cast<SSCommand *>(widget)) {
        fit.room = command->contentsRect();
        if (!command->picture().isNull())
            fit.needed.rheight() += command->picture().height() + 2;
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        fit.room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    } else if (qobject_cast<QLabel *>(widget) || qobject_cast<Captioned *>(widget)) {
        fit.room = widget->contentsRect();
    }
    return fit;
}

// The visible controls of a window that show a caption or a text.
QList<QWidget *> captionedControls(QWidget *window)
{
    QList<QWidget *> controls = window->findChildren<QWidget *>();
    controls.removeIf([](QWidget *widget) { return !widget->isVisible() || captionOf(widget).isEmpty(); });
    return controls;
}

QString colourName(QRgb rgb)
{
    return QColor(rgb).name();
}

} // namespace

// The windows on the desktops users run: a dark theme, a larger or smaller desktop font, a window made
// smaller than its layout, a window laid out again once the desktop's font is measured; and the
// program's own start-up under a desktop font.
class tst_Desktop : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void captionsReadableUnderDarkTheme_data();
    void captionsReadableUnderDarkTheme();
    void mainWindowKeepsItsLayout();
    void captionsFitAtDesktopFonts_data();
    void captionsFitAtDesktopFonts();
    void layoutNeverShrinks_data();
    void layoutNeverShrinks();
    void layoutSettledAfterBuild_data();
    void layoutSettledAfterBuild();
    void programLaidOutForItsDesktopFont_data();
    void programLaidOutForItsDesktopFont();

private:
    void buildWindows();
    // The main window's size and the font's height, as the program's preloaded helper says them.
    QString mainWindowSize();
    QList<QWidget *> windows() const { return m_windows->windows(); }

    std::unique_ptr<AllWindows> m_windows;
    const QFont m_desktopFont = QApplication::font();
};

void tst_Desktop::cleanup()
{
    m_windows.reset();
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(m_desktopFont);
    Twips::setScale(1.0);
}

// Built after the test has set the desktop up, as the program builds its windows after start-up.
void tst_Desktop::buildWindows()
{
    m_windows = std::make_unique<AllWindows>();
    QVERIFY(m_windows->open());
}

void tst_Desktop::captionsReadableUnderDarkTheme_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("dark theme") << darkPalette();
    QTest::newRow("the style's own") << QApplication::style()->standardPalette();
}

void tst_Desktop::captionsReadableUnderDarkTheme()
{
    QFETCH(QPalette, palette);
    QApplication::setPalette(palette);
    buildWindows();
    if (QTest::currentTestFailed())
        return;

    QStringList unreadable;
    int checked = 0;
    for (QWidget *window : windows()) {
        for (QWidget *widget : captionedControls(window)) {
            const Legibility seen = legibility(widget);
            ++checked;
            // A caption that changes no pixel is drawn in the colour under it.
            if (seen.pixels == 0)
                unreadable << QStringLiteral("%1 \"%2\" in %3: drawn in the colour under it, 1.00:1")
                                  .arg(widget->objectName(), captionOf(widget), window->objectName());
            else if (seen.ratio < 4.5)
                unreadable << QStringLiteral("%1 \"%2\" in %3: %4 on %5, %6:1")
                                  .arg(widget->objectName(), captionOf(widget), window->objectName(),
                                      colourName(seen.text), colourName(seen.face))
                                  .arg(seen.ratio, 0, 'f', 2);
        }
    }
    QVERIFY2(checked > 0, "no caption was found to look at");
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
}

void tst_Desktop::mainWindowKeepsItsLayout()
{
    buildWindows();
    MainWindow *window = m_windows->main();
    const QSize layout = window->size();
    window->resize(400, 300);
    QCOMPARE(window->size(), layout);
    for (const char *name : { "EXIT", "send", "buffer" }) {
        QWidget *widget = control(window, name);
        QVERIFY2(window->rect().contains(widget->geometry()), name);
    }
}

void tst_Desktop::captionsFitAtDesktopFonts_data()
{
    QTest::addColumn<int>("points");
    for (const int points : { 9, 11, 14 })
        QTest::addRow("%d pt", points) << points;
}

void tst_Desktop::captionsFitAtDesktopFonts()
{
    QFETCH(int, points);
    QFont font = m_desktopFont;
    font.setPointSize(points);
    QApplication::setFont(font);
    // As the program does at its start, from the desktop's font.
    Twips::followFont(QApplication::font());
    buildWindows();
    if (QTest::currentTestFailed())
        return;

    QStringList cut;
    int checked = 0;
    for (QWidget *window : windows()) {
        for (QWidget *widget : captionedControls(window)) {
            const Fit fit = fitOf(widget);
            if (fit.room.isEmpty())
                continue;
            ++checked;
            if (fit.needed.width() > fit.room.width() || fit.needed.height() > fit.room.height())
                cut << QStringLiteral("%1 \"%2\" in %3 needs %4x%5, has %6x%7")
                           .arg(widget->objectName(), captionOf(widget), window->objectName())
                           .arg(fit.needed.width())
                           .arg(fit.needed.height())
                           .arg(fit.room.width())
                           .arg(fit.room.height());
        }
    }
    QVERIFY2(checked > 0, "no caption was found to look at");
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void tst_Desktop::layoutNeverShrinks_data()
{
    QTest::addColumn<int>("points");
    for (const int points : { 6, 7 })
        QTest::addRow("%d pt", points) << points;
}

// A desktop font smaller than the one the layout was drawn for leaves the layout as drawn.
void tst_Desktop::layoutNeverShrinks()
{
    QFETCH(int, points);
    buildWindows();
    const QSize drawn = m_windows->main()->size();
    m_windows.reset();

    QFont font = m_desktopFont;
    font.setPointSize(points);
    const double height = QFontMetricsF(font).height();
    QVERIFY2(height < Twips::kLayoutFontHeight,
        qPrintable(QStringLiteral("%1 pt is %2 px high here").arg(points).arg(height)));
    QApplication::setFont(font);
    Twips::followFont(QApplication::font());
    QCOMPARE(Twips::scale(), 1.0);
    buildWindows();
    QCOMPARE(m_windows->main()->size(), drawn);
}

void tst_Desktop::layoutSettledAfterBuild_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("the layout's own") << 1.0;
    QTest::newRow("a 14 px desktop font") << 14.0 / Twips::kLayoutFontHeight;
    QTest::newRow("a 20 px desktop font") << 20.0 / Twips::kLayoutFontHeight;
}

// The program builds its main window while the desktop's font is still being measured, and lays it
// out again once the scale is known: every control then has the place it has in a window built at
// that scale, the send frame's controls built later included, and the window is drawn alike.
void tst_Desktop::layoutSettledAfterBuild()
{
    QFETCH(double, scale);
    WindowRig<FakeSerialPort, FakeFileSystem> rig;
    std::unique_ptr<MainWindow> settled;
    {
        Twips::Provisional provisional;
        settled = rig.anotherWindow(MainWindow::Build::ForFirstShowing);
        provisional.settle(scale);
    }
    QCOMPARE(Twips::scale(), scale);
    const std::unique_ptr<MainWindow> built = rig.anotherWindow(MainWindow::Build::ForFirstShowing);
    settled->sendFile()->build();
    built->sendFile()->build();

    QCOMPARE(settled->pos(), built->pos());
    QCOMPARE(settled->size(), built->size());
    QCOMPARE(settled->minimumSize(), built->minimumSize());
    const QList<QWidget *> settledControls = settled->findChildren<QWidget *>();
    const QList<QWidget *> builtControls = built->findChildren<QWidget *>();
    QCOMPARE(settledControls.size(), builtControls.size());
    QStringList misplaced;
    for (qsizetype i = 0; i < builtControls.size(); ++i) {
        const QRect at = settledControls[i]->geometry();
        const QRect wanted = builtControls[i]->geometry();
        if (at != wanted)
            misplaced << QStringLiteral("%1 (%2) at %3,%4 %5x%6, wanted %7,%8 %9x%10")
                             .arg(builtControls[i]->objectName(),
                                 QString::fromLatin1(builtControls[i]->metaObject()->className()))
                             .arg(at.x())
                             .arg(at.y())
                             .arg(at.width())
                             .arg(at.height())
                             .arg(wanted.x())
                             .arg(wanted.y())
                             .arg(wanted.width())
                             .arg(wanted.height());
    }
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join(QStringLiteral("; "))));
    // Only places are given again: nothing a control works out from the scale (a font size, say) may
    // keep the one it was built at.
    QVERIFY2(settled->grab().toImage() == built->grab().toImage(),
        "the window settled is drawn unlike one built at its scale");
}

QString tst_Desktop::mainWindowSize()
{
    return QStringLiteral("%1x%2, font %3 px high")
        .arg(m_windows->main()->width())
        .arg(m_windows->main()->height())
        .arg(QFontMetricsF(QApplication::font()).height(), 0, 'f', 2);
}

void tst_Desktop::programLaidOutForItsDesktopFont_data()
{
    QTest::addColumn<int>("pixels"); // 0: the platform's own
    QTest::newRow("the platform's font") << 0;
    QTest::newRow("a 16 px desktop font") << 16;
    QTest::newRow("a 9 px desktop font") << 9;
}

// The real program, started with a desktop font, lays its main window out for it, as a window built
// here after the layout followed that font is.
void tst_Desktop::programLaidOutForItsDesktopFont()
{
    QFETCH(int, pixels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MCS52_WINDOWSIZE));
    // A sanitized build wants its runtime first among the libraries; the preloaded one comes before.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    QFont font = m_desktopFont;
    if (pixels) {
        environment.insert(QStringLiteral("MCS52_DESKTOP_FONT_PIXELS"), QString::number(pixels));
        font.setPixelSize(pixels);
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MCS52_PROGRAM), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const QByteArray prefix = "windowsize: ";
    QByteArray said;
    const bool reported = QTest::qWaitFor(
        [&] {
            said += program.readAllStandardError();
            const qsizetype at = said.indexOf(prefix);
            return (at >= 0 && said.indexOf('\n', at) >= 0) || program.state() == QProcess::NotRunning;
        },
        kProgramStartMs);
    program.terminate();
    QVERIFY(program.waitForFinished());
    const qsizetype at = said.indexOf(prefix);
    QVERIFY2(reported && at >= 0,
        qPrintable(QStringLiteral("no size reported; the program said:\n") + QString::fromLocal8Bit(said)));
    const QString seen
        = QString::fromLocal8Bit(said.mid(at + prefix.size(), said.indexOf('\n', at) - at - prefix.size()));

    QApplication::setFont(font);
    Twips::followFont(QApplication::font());
    buildWindows();
    QCOMPARE(seen, mainWindowSize());
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
