// gainbird-iconrender: draws the program's scalable icon into square PNG files for the icon theme's fixed
// sizes. A build tool only; it is not installed.
//
// Usage: gainbird-iconrender ICON.svg SIZE OUT.png
// Exit status 0 when OUT.png was written, 1 when the icon could not be read or the file not written, 2 for a
// bad argument.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    // No window is shown: the offscreen platform lets the tool run on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    bool sizeRead = false;
    const int size = arguments.size() == 4 ? arguments.at(2).toInt(&sizeRead) : 0;
    if (!sizeRead || size < 1 || size > 4096) {
        std::fputs("Usage: gainbird-iconrender ICON.svg SIZE OUT.png (SIZE 1..4096)\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "gainbird-iconrender: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(arguments.at(3), "PNG")) {
        std::fprintf(stderr, "gainbird-iconrender: cannot write %s\n", qPrintable(arguments.at(3)));
        return 1;
    }
    return 0;
}
