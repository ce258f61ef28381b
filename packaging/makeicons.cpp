// SPDX-License-Identifier: MIT
// Turns the 32 x 32 window icon into the theme's sizes: PNGs that keep the pixels square and sharp,
// and an SVG of one square per pixel for the scalable size.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>

namespace {

constexpr int kArtSize = 32;
constexpr int kSizes[] = { 16, 22, 24, 32, 48, 64, 128, 256 };
constexpr int kUsageError = 2;
constexpr int kOutputError = 1;

// Whole multiples of the art stay nearest-neighbour; other sizes go through the next multiple up
// and are then smoothed down, so that no row or column of the art is dropped.
QImage scaled(const QImage &art, int size)
{
    if (size == art.width())
        return art;
    const int factor = (size + art.width() - 1) / art.width();
    QImage big = art.scaled(art.width() * factor, art.height() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (big.width() == size)
        return big;
    return big.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString svgOf(const QImage &art)
{
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << art.width() << "\" height=\"" << art.height()
        << "\" viewBox=\"0 0 " << art.width() << ' ' << art.height() << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < art.height(); ++y) {
        // One rectangle for each run of equal pixels along the row.
        int x = 0;
        while (x < art.width()) {
            const QRgb colour = art.pixel(x, y);
            int end = x + 1;
            while (end < art.width() && art.pixel(end, y) == colour)
                ++end;
            if (qAlpha(colour) != 0)
                out << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x << "\" height=\"1\" fill=\""
                    << QColor(colour).name() << "\"/>\n";
            x = end;
        }
    }
    out << "</svg>\n";
    return svg;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: makeicons ART.xpm OUTDIR NAME\n");
        return kUsageError;
    }
    const QImage art = QImage(args.at(1)).convertToFormat(QImage::Format_ARGB32);
    if (art.isNull() || art.width() != kArtSize || art.height() != kArtSize) {
        std::fprintf(stderr, "%s: not a %d x %d picture\n", qPrintable(args.at(1)), kArtSize, kArtSize);
        return kOutputError;
    }
    const QDir out(args.at(2));
    const QString name = args.at(3);
    for (int size : kSizes) {
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = out.filePath(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!out.mkpath(dir) || !scaled(art, size).save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
            return kOutputError;
        }
    }
    const QString svgPath = out.filePath(QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg"));
    if (!out.mkpath(QStringLiteral("scalable/apps")) || !write(svgPath, svgOf(art).toUtf8())) {
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(svgPath));
        return kOutputError;
    }
    return 0;
}
