// The pictures compiled into the program: each glyph loads at the size its control expects.
#include <gtest/gtest.h>

#include <QImage>

namespace {

TEST(Resources, GlyphsAndIconLoadAtTheirSizes) {
    struct Picture {
        const char* path;
        QSize size;
    };
    for (const Picture p : {Picture{":/glyphs/record.xpm", {20, 20}}, Picture{":/glyphs/select.xpm", {20, 20}},
                            Picture{":/glyphs/stop.xpm", {20, 20}}, Picture{":/glyphs/monitor_off.xpm", {12, 12}},
                            Picture{":/glyphs/monitor_on.xpm", {12, 12}}, Picture{":/icons/gainbird.xpm", {32, 32}}}) {
        const QImage image(QString::fromLatin1(p.path));
        ASSERT_FALSE(image.isNull()) << p.path;
        EXPECT_EQ(image.size(), p.size) << p.path;
        // Transparent around the drawing, something drawn in the middle.
        EXPECT_NE(image.pixelColor(p.size.width() / 2, p.size.height() / 2).alpha(), 0) << p.path;
    }
    // Monitoring on and off must look different.
    EXPECT_NE(QImage(QStringLiteral(":/glyphs/monitor_off.xpm")), QImage(QStringLiteral(":/glyphs/monitor_on.xpm")));
}

}  // namespace
