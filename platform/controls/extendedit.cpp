/*
 * Keeps a line edit's text readable as a whole number. Typed characters are filtered as they come,
 * while text that arrives otherwise stays as it is until focus leaves. Then it is read by ValueOf
 * and written back by IntegerText.
 */
#include "extendedit.h"

#include <QKeyEvent>
#include <cmath>

TExtendEdit::TExtendEdit(QWidget* parent) : QLineEdit(parent) {
    setText(QStringLiteral("0"));
}

long double TExtendEdit::ValueOf(const QString& text) {
    long double number = 0;
    bool minus = false;
    bool open = false;
    bool close = false;
    bool beforeSeparator = true;
    for (const QChar c : text) {
        if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            beforeSeparator = false;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // Digits after the first separator are passed over, but signs and brackets there still
            // count: "12.5-" reads as -12.
            if (beforeSeparator) {
                number = number * 10 + (c.unicode() - u'0');
            }
        } else if (c == QLatin1Char('-')) {
            minus = true;
        } else if (c == QLatin1Char('(')) {
            open = true;
        } else if (c == QLatin1Char(')')) {
            close = true;
        }
    }
    // "(12)" reads as -12, while a single bracket leaves the number positive.
    return minus || (open && close) ? -number : number;
}

QString TExtendEdit::IntegerText(long double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    const long double rounded = std::round(value);
    // A value such as -0.4 rounds to negative zero, which equals 0 here and would otherwise be
    // printed with its sign.
    if (rounded == 0) {
        return QStringLiteral("0");
    }
    return QString::asprintf("%.0Lf", rounded);
}

long double TExtendEdit::Value() const {
    return ValueOf(text());
}

void TExtendEdit::SetValue(long double value) {
    setText(IntegerText(value));
}

void TExtendEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Keys with no text or with a control character, such as Backspace, skip the filter and reach
    // the line edit.
    bool printable = !typed.isEmpty();
    for (const QChar c : typed) {
        printable = printable && c.isPrint();
    }
    if (printable) {
        for (const QChar c : typed) {
            const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                                 c == QLatin1Char('(') || c == QLatin1Char(')');
            if (!allowed) {
                // Swallowed: a dropped character must not travel on to the dialog as a shortcut either.
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TExtendEdit::focusOutEvent(QFocusEvent* event) {
    // The base class emits editingFinished in this call, so its listeners still see the text as it
    // was typed.
    QLineEdit::focusOutEvent(event);
    SetValue(Value());
}
