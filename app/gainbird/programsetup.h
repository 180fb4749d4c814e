// How the program presents itself to Qt: its names, where Qt keeps its own state, and its own texts and Qt's in
// the user's language.
#pragma once

#include <QLocale>
#include <memory>

class QTranslator;

// Sets the organisation and application names, and sends the state files Qt keeps for itself (the file
// dialog's history and last folder, kept as QtProject.conf) to the program's configuration folder beside the
// registry file, instead of the user's configuration folder itself. Call it before any window is made.
void setProgramIdentity();

// Qt's own translations (qtbase_*.qm from Qt's translations folder) for `locale`, so the buttons of the file
// dialog and the message boxes follow the user's language; null when Qt has none for it.
[[nodiscard]] std::unique_ptr<QTranslator> loadQtTranslations(const QLocale& locale);

// The program's own translation (gainbird_<language>.qm in `folder`) for `locale`; null when there is none for
// its languages, and the texts then stay English. Its language() names the language of the texts.
[[nodiscard]] std::unique_ptr<QTranslator> loadProgramTranslation(const QLocale& locale, const QString& folder);

// Where the program's translations are installed: share/gainbird/translations beside the program's bin/
// folder (the build tree has the same layout).
[[nodiscard]] QString programTranslationsFolder();
