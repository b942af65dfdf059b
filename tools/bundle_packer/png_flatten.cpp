// usage: orvik_png_flatten IN.png OUT.png — writes IN over white as 8-bit RGB without alpha.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: orvik_png_flatten IN.png OUT.png\n", stderr);
        return 2;
    }
    QImage in(QString::fromLocal8Bit(argv[1]));
    // A missing file and one that cannot be decoded both give a null image.
    if (in.isNull()) {
        std::fprintf(stderr, "orvik_png_flatten: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage out(in.size(), QImage::Format_RGB888);
    // White shows wherever the input is transparent, since drawing blends over it.
    out.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&out);
        painter.drawImage(0, 0, in);
    }
    if (!out.save(QString::fromLocal8Bit(argv[2]), "PNG", 9)) {
        std::fprintf(stderr, "orvik_png_flatten: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
