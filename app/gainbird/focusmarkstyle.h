// FocusMarkStyle: the application's style with a plain focus mark on the controls that draw only a faint one
// (sliders, glyph buttons): a two-pixel frame in the palette's highlight colour around the control that has
// the keyboard focus. Everything else is drawn by the application's style.
#pragma once

#include <QProxyStyle>

class FocusMarkStyle final : public QProxyStyle {
public:
    FocusMarkStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
