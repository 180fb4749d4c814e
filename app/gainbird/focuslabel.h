// TFocusLabel: a label with an accelerator (its "&" letter) that stands for a control: Alt with the letter and
// a mouse click both move the keyboard focus to that control (QLabel's buddy), but only while the control can
// take it; a disabled or hidden control is left alone and nothing else happens.
#pragma once

#include <QLabel>
#include <functional>

class TFocusLabel final : public QLabel {
public:
    TFocusLabel(const QString& text, QWidget* parent);

    // Called with the label on a mouse click (the form's LabelNClick handler).
    std::function<void(QObject* Sender)> OnClick;

    // Gives `control` the keyboard focus when it is enabled, shown and takes focus; false otherwise.
    static bool focusIfPossible(QWidget* control);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
