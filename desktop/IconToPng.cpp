// Build-time tool: writes one of the program's icon pictures as a PNG of the given size, for the
// icon theme and for the window. A drawn picture (XPM) must already be that size; the scalable
// one (SVG) is rendered at it.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

namespace {

QImage Rendered(const QString &Path, int Size)
{
    QSvgRenderer renderer(Path);
    if (!renderer.isValid())
        return {};
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PICTURE.xpm|PICTURE.svg SIZE ICON.png\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int size = std::atoi(argv[2]);
    const QImage picture =
        path.endsWith(QLatin1String(".svg")) ? Rendered(path, size) : QImage(path);
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: cannot read the picture\n", argv[1]);
        return 1;
    }
    if (picture.width() != size || picture.height() != size) {
        std::fprintf(stderr, "%s: drawn at %dx%d, not %dx%d\n", argv[1], picture.width(),
                     picture.height(), size, size);
        return 1;
    }
    if (!picture.convertToFormat(QImage::Format_ARGB32)
             .save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write the icon\n", argv[3]);
        return 1;
    }
    return 0;
}
