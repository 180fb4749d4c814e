// The LED bar meter as the main window uses it: the two 16-segment level bars and the one-segment lamp.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include "ledmeter.h"

namespace {

// A level bar as on the main window: 17 x 145, 16 segments upward, 0..16, zones from 9 and 14.
struct LevelBar {
    LevelBar() {
        meter.SetNumDigits(16);
        meter.SetMin(0);
        meter.SetMax(16);
        meter.SetDirection(TMeterDirection::mdUp);
        meter.SetStartColor2(9);
        meter.SetStartColor3(14);
        meter.SetColorLED1(led1);
        meter.SetColorLED2(led2);
        meter.SetColorLED3(led3);
        meter.resize(17, 145);
    }
    // The pixel in the middle of segment i: the segments share the 145 rows 9 apiece, counted from the bottom.
    QColor centre(int i) {
        const QImage image = meter.grab().toImage();
        return image.pixelColor(8, 144 - 9 * i - 5);
    }
    TLEDMeter meter;
    const QColor led1{0, 160, 255};
    const QColor led2{0, 255, 0};
    const QColor led3{255, 64, 64};
};

bool isDarkShadeOf(const QColor& seen, const QColor& lit) {
    return seen != lit && seen.value() * 2 < lit.value() && seen.value() > 0;
}

TEST(LEDMeter, PositionIsClampedIntoMinMax) {
    LevelBar bar;
    struct Case {
        int set;
        int expected;
    };
    for (const Case c : {Case{8, 8}, Case{-1, 0}, Case{17, 16}, Case{16, 16}, Case{0, 0}, Case{100000, 16}}) {
        bar.meter.SetPosition(c.set);
        EXPECT_EQ(bar.meter.Position(), c.expected) << c.set;
    }
    bar.meter.SetPosition(12);
    bar.meter.SetMax(10);  // a lower Max pulls the position down
    EXPECT_EQ(bar.meter.Position(), 10);
    bar.meter.SetMin(20);  // Min never passes Max
    EXPECT_EQ(bar.meter.Min(), 10);
    EXPECT_EQ(bar.meter.Position(), 10);
    bar.meter.SetNumDigits(0);
    EXPECT_EQ(bar.meter.NumDigits(), 1);
}

// Counts the paint events a widget receives, and gathers what they repaint.
class PaintCounter : public QObject {
public:
    int count = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

TEST(LEDMeter, RepaintsOnlyWhenSomethingChanged) {
    // The meters are set 40 times a second, mostly to the value they already show.
    LevelBar bar;
    bar.meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar.meter));
    QCoreApplication::processEvents();
    PaintCounter paints;
    bar.meter.installEventFilter(&paints);
    bar.meter.SetPosition(0);
    bar.meter.SetPosition(-4);  // clamps to the 0 it shows
    bar.meter.SetColorLED1(bar.led1);
    bar.meter.SetStartColor2(9);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    bar.meter.SetPosition(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    // Only the five segments that came on are drawn again (segment i's centre is 9 rows per segment up from
    // the bottom).
    auto centre = [](int i) { return QPoint(8, 144 - 9 * i - 5); };
    EXPECT_TRUE(paints.painted.contains(centre(0)));
    EXPECT_TRUE(paints.painted.contains(centre(4)));
    EXPECT_FALSE(paints.painted.contains(centre(5)));
    EXPECT_FALSE(paints.painted.contains(centre(15)));
    paints.painted = QRegion();
    bar.meter.SetPosition(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 2);
    EXPECT_TRUE(paints.painted.contains(centre(3)));
    EXPECT_TRUE(paints.painted.contains(centre(4)));
    EXPECT_FALSE(paints.painted.contains(centre(2)));
    EXPECT_FALSE(paints.painted.contains(centre(5)));
}

TEST(LEDMeter, RepaintingOnlyTheChangedSegmentsLeavesTheWholePicture) {
    // What the window shows after many partial repaints is what one full paint draws.
    LevelBar bar;
    bar.meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar.meter));
    QCoreApplication::processEvents();
    for (const int position : {5, 3, 12, 16, 15, 0, 9}) {
        bar.meter.SetPosition(position);
        QCoreApplication::processEvents();
        const QImage shown = bar.meter.screen()->grabWindow(bar.meter.winId()).toImage();
        const QImage full = bar.meter.grab().toImage();
        ASSERT_EQ(shown.size(), full.size());
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32))
            << "after " << position;
    }
}

TEST(LEDMeter, LevelBarLightsSegmentsUpToThePositionInTheirZoneColours) {
    LevelBar bar;
    EXPECT_EQ(bar.meter.sizeHint(), QSize(17, 145));
    bar.meter.SetPosition(8);  // a peak of 16384 of 32767 on 16 segments
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bar.centre(i), bar.led1) << "segment " << i;
    }
    for (int i = 8; i < 13; ++i) {
        EXPECT_TRUE(isDarkShadeOf(bar.centre(i), bar.led2)) << "segment " << i;
    }
    for (int i = 13; i < 16; ++i) {
        EXPECT_TRUE(isDarkShadeOf(bar.centre(i), bar.led3)) << "segment " << i;
    }

    bar.meter.SetPosition(16);
    EXPECT_EQ(bar.centre(7), bar.led1);
    EXPECT_EQ(bar.centre(8), bar.led2);  // the segment that comes on at 9
    EXPECT_EQ(bar.centre(12), bar.led2);
    EXPECT_EQ(bar.centre(13), bar.led3);  // the segment that comes on at 14
    EXPECT_EQ(bar.centre(15), bar.led3);

    bar.meter.SetPosition(0);
    EXPECT_TRUE(isDarkShadeOf(bar.centre(0), bar.led1));
    // Separators are drawn in black between the segments.
    EXPECT_EQ(bar.meter.grab().toImage().pixelColor(8, 144 - 9), QColor(Qt::black));
}

TEST(LEDMeter, SegmentsLightFromTheLeftWhenDirectedRight) {
    TLEDMeter meter;
    meter.SetDirection(TMeterDirection::mdRight);
    meter.SetNumDigits(4);
    meter.SetMin(0);
    meter.SetMax(4);
    meter.SetStartColor2(10);
    meter.SetStartColor3(10);
    meter.SetColorLED1(Qt::green);
    meter.resize(65, 16);
    meter.SetPosition(1);
    const QImage image = meter.grab().toImage();
    EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::green));
    EXPECT_TRUE(isDarkShadeOf(image.pixelColor(24, 8), QColor(Qt::green)));
    EXPECT_TRUE(isDarkShadeOf(image.pixelColor(56, 8), QColor(Qt::green)));
}

TEST(LEDMeter, RecordingLampIsRedWhenLitAndDarkAtZero) {
    TLEDMeter lamp;
    lamp.SetNumDigits(1);
    lamp.SetMin(0);
    lamp.SetMax(100);
    lamp.SetDirection(TMeterDirection::mdRight);
    lamp.SetStartColor2(75);
    lamp.SetStartColor3(90);
    lamp.SetColorLED1(Qt::red);
    lamp.SetColorLED2(Qt::yellow);
    lamp.SetColorLED3(Qt::red);
    lamp.SetBevel(TBevel::bvLowered);
    lamp.resize(17, 16);
    EXPECT_TRUE(isDarkShadeOf(lamp.grab().toImage().pixelColor(8, 8), QColor(Qt::red)));
    lamp.SetPosition(100);
    EXPECT_EQ(lamp.grab().toImage().pixelColor(8, 8), QColor(Qt::red));
    lamp.SetPosition(1);
    EXPECT_EQ(lamp.grab().toImage().pixelColor(8, 8), QColor(Qt::red));
    lamp.SetPosition(0);
    EXPECT_TRUE(isDarkShadeOf(lamp.grab().toImage().pixelColor(8, 8), QColor(Qt::red)));
}

}  // namespace
