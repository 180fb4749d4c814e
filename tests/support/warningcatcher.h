// Collects the warnings (qWarning and the like) printed while it is in scope, instead of letting them reach
// standard error; the handler installed before comes back at the end of the scope.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class WarningCatcher {
public:
    WarningCatcher() {
        s_messages.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_messages << text; });
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;
    [[nodiscard]] QString all() const { return s_messages.join(QLatin1Char('\n')); }

private:
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};
