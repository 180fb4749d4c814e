#include "programsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include "registry.h"

void setProgramIdentity() {
    // The maker and program of the registry key the options live under.
    QCoreApplication::setOrganizationName(QStringLiteral("nestrand"));
    QCoreApplication::setApplicationName(QStringLiteral("Gainbird"));
    // Qt's file dialog keeps its state under the fixed organisation "QtProject", whatever the names above say;
    // only the folder of per-user settings files decides where that file goes.
    const QString folder = QFileInfo(TRegistry::DefaultPath()).absolutePath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

std::unique_ptr<QTranslator> loadQtTranslations(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    return translator;
}

std::unique_ptr<QTranslator> loadProgramTranslation(const QLocale& locale, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("gainbird"), QStringLiteral("_"), folder)) {
        return nullptr;
    }
    return translator;
}

QString programTranslationsFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/gainbird/translations"));
}
