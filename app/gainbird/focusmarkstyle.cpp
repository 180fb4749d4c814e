/*
 * Paints the base style's control first, then strokes the focus frame over it.
 */
#include "focusmarkstyle.h"

#include <QPainter>
#include <QStyleOptionComplex>

FocusMarkStyle::FocusMarkStyle() : QProxyStyle(nullptr) {}

void FocusMarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if ((control != CC_Slider && control != CC_ToolButton) || !(option->state & State_HasFocus)) {
        return;
    }
    painter->save();
    QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen reaches one pixel either side of its path, so this inset keeps the frame inside the
    // rect: 100x20 is stroked along 98x18.
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
}
