// TBitBtn: a glyph button (picture, hint, no text) that carries a Tag number, as the form's buttons do.
#pragma once

#include <QToolButton>

class TBitBtn final : public QToolButton {
public:
    using QToolButton::QToolButton;

    [[nodiscard]] int Tag() const { return m_tag; }
    void SetTag(int value) { m_tag = value; }

private:
    int m_tag = 0;
};
