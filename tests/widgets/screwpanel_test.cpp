// The screw panel: a raised plate with a screw in each corner that its children sit on.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "screwpanel.h"

namespace {

// Checks a TScrewPanel by comparing pixels of its grabbed image at the places ScrewRects()
// reports, then through its setters and the position of a child widget.
TEST(ScrewPanel, DrawsAScrewInEachCornerOnlyWhenAsked) {
    TScrewPanel panel;
    panel.resize(433, 225);
    panel.SetMargin(2);
    panel.SetScrewSize(2);
    // The middle of the 433 x 225 panel is clear of the corners, so it gives the bare plate
    // colour.
    const QColor plate = panel.grab().toImage().pixelColor(216, 112);
    const QList<QRect> screws = panel.ScrewRects();
    ASSERT_EQ(screws.size(), 4);
    const QImage withScrews = panel.grab().toImage();
    for (const QRect& screw : screws) {
        EXPECT_TRUE(panel.rect().contains(screw));
        EXPECT_NE(withScrews.pixelColor(screw.center()), plate) << screw.x() << "," << screw.y();
    }
    EXPECT_LT(screws[0].left(), 10);
    EXPECT_GT(screws[3].right(), 433 - 10);
    EXPECT_GT(screws[3].bottom(), 225 - 10);

    panel.SetShowScrews(false);
    const QImage without = panel.grab().toImage();
    // The rectangles taken earlier are reused, so the same four points must now match the plate.
    for (const QRect& screw : screws) {
        EXPECT_EQ(without.pixelColor(screw.center()), plate);
    }
}

TEST(ScrewPanel, KeepsChildrenWhereTheyArePlaced) {
    TScrewPanel panel;
    panel.resize(433, 225);
    auto* label = new QLabel(QStringLiteral("Recording"), &panel);
    label->move(80, 4);
    panel.show();
    EXPECT_EQ(label->pos(), QPoint(80, 4));
    // Out-of-range values are clamped: -3 becomes 0.
    panel.SetMargin(-3);
    EXPECT_EQ(panel.Margin(), 0);
    panel.SetScrewSize(1000);
    EXPECT_LE(panel.ScrewSize(), 20);
}

}  // namespace
