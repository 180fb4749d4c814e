// How the program presents itself to Qt: its names, where Qt keeps its own state, and Qt's own texts in the
// user's language.
#pragma once

#include <QLocale>
#include <memory>

class QTranslator;

// Sets the organisation and application names, and sends the state files Qt keeps for itself (the file
// dialog's history and last folder, kept as QtProject.conf) to the program's configuration folder beside the
// registry file, instead of the user's configuration folder itself. Call it before any window is made.
void setProgramIdentity();

// Qt's own translations (qtbase_*.qm from Qt's translations folder) for `locale`, so the buttons of the file
// dialog and the message boxes follow the user's language; null when Qt has none for it. The program's own
// texts are not translated.
[[nodiscard]] std::unique_ptr<QTranslator> loadQtTranslations(const QLocale& locale);
