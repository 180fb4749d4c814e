// TBitBtn: a glyph button (picture, hint, no text) that carries a Tag number, as the form's buttons do. A
// button that switches something on and off (Toggles) is on while its Tag is 1; a screen reader hears that as
// its checked state.
#pragma once

#include <QAccessible>
#include <QToolButton>

class TBitBtn final : public QToolButton {
public:
    using QToolButton::QToolButton;

    [[nodiscard]] int Tag() const { return m_tag; }
    void SetTag(int value) {
        if (value == m_tag) {
            return;
        }
        m_tag = value;
        if (m_toggles && QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }

    [[nodiscard]] bool Toggles() const { return m_toggles; }
    void SetToggles(bool value) { m_toggles = value; }

private:
    int m_tag = 0;
    bool m_toggles = false;
};
