/*
 * Draws a raised frame with up to four screw heads over it. The setters store a clamped value and
 * schedule a repaint, and paintEvent then asks ScrewRects for the squares to fill. Those are
 * worked out afresh from the current size and settings, so no geometry has to be kept in step on a
 * resize.
 */
#include "screwpanel.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

TScrewPanel::TScrewPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
}

void TScrewPanel::SetShowScrews(bool value) {
    if (value != m_showScrews) {
        m_showScrews = value;
        update();
    }
}

void TScrewPanel::SetMargin(int value) {
    value = std::clamp(value, 0, 50);
    if (value != m_margin) {
        m_margin = value;
        update();
    }
}

void TScrewPanel::SetScrewSize(int value) {
    value = std::clamp(value, 0, 20);
    if (value != m_screwSize) {
        m_screwSize = value;
        update();
    }
}

QList<QRect> TScrewPanel::ScrewRects() const {
    const int diameter = 4 + 2 * m_screwSize;
    const QRect inside = contentsRect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
    const int left = inside.left();
    const int top = inside.top();
    // QRect::right() is the last pixel inside, hence the + 1: with right() at 180 and a diameter
    // of 8 the screw starts at 173 and covers 173 to 180.
    const int right = inside.right() - diameter + 1;
    const int bottom = inside.bottom() - diameter + 1;
    return {QRect(left, top, diameter, diameter), QRect(right, top, diameter, diameter),
            QRect(left, bottom, diameter, diameter), QRect(right, bottom, diameter, diameter)};
}

QSize TScrewPanel::sizeHint() const {
    return {185, 41};
}

void TScrewPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!m_showScrews) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor metal = palette().color(QPalette::Button);
    for (const QRect& screw : ScrewRects()) {
        // Half a pixel in on each side, so that the 1 pixel outline stays within the screw's
        // square.
        const QRectF head = QRectF(screw).adjusted(0.5, 0.5, -0.5, -0.5);
        QRadialGradient shine(head.center() - QPointF(head.width() / 5, head.height() / 5), head.width() / 1.5);
        shine.setColorAt(0, metal.lighter(160));
        shine.setColorAt(1, metal.darker(150));
        painter.setBrush(shine);
        painter.setPen(QPen(metal.darker(250), 1));
        painter.drawEllipse(head);
        // The slot, turned a little as real screws are.
        painter.setPen(QPen(metal.darker(300), std::max(1.0, head.width() / 6)));
        const QPointF c = head.center();
        const double r = head.width() / 2 - 1;
        // (0.8, 0.6) has length 1, so each half of the slot is r long and ends a pixel short of
        // the rim.
        painter.drawLine(c + QPointF(-r * 0.8, r * 0.6), c + QPointF(r * 0.8, -r * 0.6));
    }
}
