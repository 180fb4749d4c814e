/*
 * A left click runs OnClick when one is set; every other press falls through to QLabel.
 */
#include "focuslabel.h"

#include <QMouseEvent>

TFocusLabel::TFocusLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool TFocusLabel::focusIfPossible(QWidget* control) {
    // isEnabled and isVisible also reflect the parents, so a hidden window refuses focus.
    if (control == nullptr || !control->isEnabled() || !control->isVisible() || control->focusPolicy() == Qt::NoFocus) {
        return false;
    }
    control->setFocus(Qt::MouseFocusReason);
    return true;
}

void TFocusLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnClick) {
        OnClick(this);
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}
