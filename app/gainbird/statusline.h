// StatusLine: the main window's status bar. Its last row tells what the window is doing (statustext.h);
// above it stands one row per notice while there are any: where the sound comes from, what became of the
// settings file.
//
// Every row is kRowHeight pixels high and the bar adds kMargins, so the bar's height follows from its rows
// alone: the scripts that drive the window under Xvfb find the form's controls from the window's height.
#pragma once

#include <QStatusBar>
#include <QString>
#include <QStringList>

class QLabel;
class QVBoxLayout;

class StatusLine final : public QStatusBar {
public:
    static constexpr int kRowHeight = 18;
    static constexpr int kMargins = 6;

    explicit StatusLine(QWidget* parent = nullptr);

    // The state row: `text` shown, `detail` (the full path of a recording's file) as its tooltip.
    void setState(const QString& text, const QString& detail = QString());
    // The notice rows, top to bottom; none hides them.
    void setNotices(const QStringList& notices);

    [[nodiscard]] QString stateText() const;
    [[nodiscard]] QStringList notices() const { return m_notices; }
    // The bar's height for `notices` notice rows above the state row.
    [[nodiscard]] static int heightFor(int notices) { return (notices + 1) * kRowHeight + kMargins; }

private:
    QLabel* row(QWidget* parent) const;

    QVBoxLayout* m_rows = nullptr;
    QLabel* m_state = nullptr;
    QList<QLabel*> m_noticeRows;
    QStringList m_notices;
};
