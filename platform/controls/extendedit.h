// A numeric edit field. In integer style (the only one) it shows a whole number and lets the keyboard type only
// the characters of one: the digits, '-', '(' and ')'. Backspace and the keys that type nothing (arrows,
// Home/End, Delete, Tab, Enter, Escape, shortcuts such as Ctrl+V) work as in any line edit, so a dialog's default
// and cancel buttons still answer Enter and Escape. Pasted text is not filtered.
//
// Value() reads the number that the text spells: the digits up to the first decimal separator ('.' or ','),
// read as one number whatever stands between them, negative when the text holds a '-' or both '(' and ')',
// 0 when there is no digit. Leaving the field shows Value() again as an integer.
#pragma once

#include <QLineEdit>

enum class TEditStyle { esInteger };

class TExtendEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TExtendEdit(QWidget* parent = nullptr);

    [[nodiscard]] TEditStyle EditStyle() const { return m_editStyle; }
    void SetEditStyle(TEditStyle value) { m_editStyle = value; }

    [[nodiscard]] long double Value() const;
    // Shows the value rounded to an integer.
    void SetValue(long double value);

    // The number a text spells, by the rule of Value().
    [[nodiscard]] static long double ValueOf(const QString& text);
    // The integer text of a value: rounded to nearest, "0" for a value that is no finite number.
    [[nodiscard]] static QString IntegerText(long double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TEditStyle m_editStyle = TEditStyle::esInteger;
};
