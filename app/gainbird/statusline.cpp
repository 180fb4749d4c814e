/*
 * Stacks fixed-height labels in one column, with the state row at the bottom and the notices above
 * it. Whenever the notices change, the bar's height is set anew from their number: 24 pixels
 * without any, 42 with one.
 */
#include "statusline.h"

#include <QLabel>
#include <QVBoxLayout>

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
    auto* rows = new QWidget(this);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_state = row(rows);
    m_rows->addWidget(m_state);
    addWidget(rows, 1);
    setFixedHeight(heightFor(0));
}

QLabel* StatusLine::row(QWidget* parent) const {
    auto* label = new QLabel(parent);
    label->setFixedHeight(kRowHeight);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void StatusLine::setState(const QString& text, const QString& detail) {
    m_state->setText(text);
    m_state->setToolTip(detail);
}

QString StatusLine::stateText() const {
    return m_state->text();
}

void StatusLine::setNotices(const QStringList& notices) {
    if (notices == m_notices) {
        return;
    }
    m_notices = notices;
    // Labels are only added, never removed; surplus ones are hidden below and used again.
    // Inserting at the count of existing notice rows puts each new one after the older notices and
    // just before the state row.
    while (m_noticeRows.size() < notices.size()) {
        QLabel* label = row(m_state->parentWidget());
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        m_rows->insertWidget(static_cast<int>(m_noticeRows.size()), label);
        m_noticeRows.append(label);
    }
    for (qsizetype i = 0; i < m_noticeRows.size(); ++i) {
        m_noticeRows[i]->setVisible(i < notices.size());
        m_noticeRows[i]->setText(i < notices.size() ? notices[i] : QString());
    }
    setFixedHeight(heightFor(static_cast<int>(notices.size())));
}
