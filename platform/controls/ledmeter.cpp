#include "ledmeter.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {

// Sets a drawn property and repaints, only when it changes.
template <typename T>
void assignAndRepaint(QWidget* widget, T& field, const T& value) {
    if (field != value) {
        field = value;
        widget->update();
    }
}

}  // namespace

TLEDMeter::TLEDMeter(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLEDMeter::SetNumDigits(int value) {
    value = std::clamp(value, 1, 256);
    if (value != m_numDigits) {
        m_numDigits = value;
        updateGeometry();
        update();
    }
}

void TLEDMeter::SetMin(int value) {
    value = std::min(value, m_max);
    if (value != m_min) {
        m_min = value;
        m_position = std::max(m_position, m_min);
        update();
    }
}

void TLEDMeter::SetMax(int value) {
    value = std::max(value, m_min);
    if (value != m_max) {
        m_max = value;
        m_position = std::min(m_position, m_max);
        update();
    }
}

void TLEDMeter::SetPosition(int value) {
    value = std::clamp(value, m_min, m_max);
    if (value == m_position) {
        return;
    }
    const int before = LitSegments();
    m_position = value;
    const int after = LitSegments();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_position);
        QAccessible::updateAccessibility(&event);
    }
    // A meter's position changes on every tick; what shows changes only when a segment turns on or off, and
    // then only those segments are drawn again.
    if (before != after) {
        update(SegmentRect(std::min(before, after)).united(SegmentRect(std::max(before, after) - 1)));
    }
}

void TLEDMeter::SetDirection(TMeterDirection value) {
    if (value != m_direction) {
        m_direction = value;
        updateGeometry();
        update();
    }
}

void TLEDMeter::SetStartColor2(int value) {
    assignAndRepaint(this, m_startColor2, value);
}

void TLEDMeter::SetStartColor3(int value) {
    assignAndRepaint(this, m_startColor3, value);
}

void TLEDMeter::SetColorLED1(const QColor& value) {
    assignAndRepaint(this, m_colorLED1, value);
}

void TLEDMeter::SetColorLED2(const QColor& value) {
    assignAndRepaint(this, m_colorLED2, value);
}

void TLEDMeter::SetColorLED3(const QColor& value) {
    assignAndRepaint(this, m_colorLED3, value);
}

void TLEDMeter::SetColorSeparator(const QColor& value) {
    assignAndRepaint(this, m_colorSeparator, value);
}

void TLEDMeter::SetBevel(TBevel value) {
    assignAndRepaint(this, m_bevel, value);
}

bool TLEDMeter::SegmentLit(int index) const {
    // Position > Min + (Max - Min) * i / N, multiplied through by N.
    const qint64 n = m_numDigits;
    return qint64{m_position} * n > qint64{m_min} * n + (qint64{m_max} - m_min) * index;
}

int TLEDMeter::LitSegments() const {
    int lit = 0;
    while (lit < m_numDigits && SegmentLit(lit)) {
        ++lit;
    }
    return lit;
}

QColor TLEDMeter::SegmentColor(int index) const {
    // v(i) < start, multiplied through by N.
    const qint64 n = m_numDigits;
    const qint64 value = qint64{m_min} * n + (qint64{m_max} - m_min) * (index + 1);
    if (value < qint64{m_startColor2} * n) {
        return m_colorLED1;
    }
    if (value < qint64{m_startColor3} * n) {
        return m_colorLED2;
    }
    return m_colorLED3;
}

QColor TLEDMeter::UnlitColor(const QColor& lit) {
    return QColor(lit.red() / 4, lit.green() / 4, lit.blue() / 4);
}

QRect TLEDMeter::innerRect() const {
    // A lowered bevel takes one pixel on each side; the separator lines frame the segments inside it.
    return m_bevel == TBevel::bvLowered ? rect().adjusted(1, 1, -1, -1) : rect();
}

QRect TLEDMeter::SegmentRect(int index) const {
    const QRect inner = innerRect();
    // Each segment spans from its separator line (exclusive) to the next one; lines sit at evenly spread
    // positions so that the segments share out the length.
    const bool up = m_direction == TMeterDirection::mdUp;
    const int length = up ? inner.height() : inner.width();
    const int from = index * (length - 1) / m_numDigits;
    const int to = (index + 1) * (length - 1) / m_numDigits;
    if (up) {
        // Segment 0 at the bottom.
        const int top = inner.bottom() - to;
        return QRect(inner.left() + 1, top + 1, inner.width() - 2, std::max(to - from - 1, 0));
    }
    return QRect(inner.left() + from + 1, inner.top() + 1, std::max(to - from - 1, 0), inner.height() - 2);
}

QSize TLEDMeter::sizeHint() const {
    if (m_direction == TMeterDirection::mdUp) {
        return {17, m_numDigits * 9 + 1};
    }
    return {m_numDigits * 16 + 1, 16};
}

QSize TLEDMeter::minimumSizeHint() const {
    if (m_direction == TMeterDirection::mdUp) {
        return {5, m_numDigits * 3 + 1};
    }
    return {m_numDigits * 3 + 1, 5};
}

void TLEDMeter::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A tick repaints only the segments that turned on or off; the others are not drawn at all.
    const QRect dirty = event->rect();
    painter.fillRect(dirty, m_colorSeparator);
    if (m_bevel == TBevel::bvLowered) {
        const QRect r = rect();
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }
    for (int i = 0; i < m_numDigits; ++i) {
        if (!SegmentRect(i).intersects(dirty)) {
            continue;
        }
        const QColor colour = SegmentColor(i);
        painter.fillRect(SegmentRect(i), SegmentLit(i) ? colour : UnlitColor(colour));
    }
}
