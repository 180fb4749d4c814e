// What the program does for the desktop around it: the folder the save dialog opens in, where Qt keeps its
// own state, and Qt's own texts in the user's language.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include "programsetup.h"
#include "qtprompts.h"
#include "windowrig.h"

namespace {

// Sets an environment variable for the life of the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QString& value) : m_name(name), m_old(qgetenv(name)) {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvironmentValue() { qputenv(m_name, m_old); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
};

TEST(SaveDialog, OpensInTheMusicFolderUntilANameIsStoredThenInThatNamesFolder) {
    QTemporaryDir home;
    const EnvironmentValue homeVariable("HOME", home.path());
    WindowRig rig;  // a configuration folder without user-dirs.dirs: the music folder is ~/Music
    TForm1& form = rig.open();

    // No music folder: home.
    rig.prompts.fileNames.emplace_back(std::nullopt);
    WindowRig::press(form.BitBtn2);
    ASSERT_EQ(rig.prompts.saveRequests.size(), 1U);
    EXPECT_EQ(rig.prompts.saveRequests.back().folder, home.path());
    EXPECT_TRUE(rig.prompts.saveRequests.back().fileName.isEmpty());

    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Music")));
    rig.prompts.fileNames.emplace_back(std::nullopt);
    WindowRig::press(form.BitBtn2);
    EXPECT_EQ(rig.prompts.saveRequests.back().folder, home.filePath(QStringLiteral("Music")));

    // A confirmed (or stored) name keeps its folder.
    const QString chosen = rig.chooseFile("take.wav");
    rig.prompts.fileNames.emplace_back(std::nullopt);
    WindowRig::press(form.BitBtn2);
    EXPECT_EQ(rig.prompts.saveRequests.back().fileName, chosen);
    EXPECT_EQ(rig.prompts.saveRequests.back().folder, rig.files.path());
}

TEST(ProgramIdentity, QtsOwnStateFilesGoUnderTheProgramsName) {
    QTemporaryDir config;
    QTemporaryDir music;
    const QString usualFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    {
        const EnvironmentValue configVariable("XDG_CONFIG_HOME", config.path());
        setProgramIdentity();
        EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("nestrand"));
        EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Gainbird"));
        {
            // The real dialog as the program sets it up: it opens in the folder asked for, and keeps its state
            // (history, last folder) when it goes.
            QFileDialog dialog;
            prepareSaveDialog(dialog, SaveDialogRequest{QStringLiteral("Dateinahme für Aufnahme"),
                                                        {QStringLiteral("Wave-Datei (*.wav)")},
                                                        QStringLiteral("wav"),
                                                        {},
                                                        music.path()});
            EXPECT_EQ(dialog.directory().absolutePath(), music.path());
        }
        EXPECT_FALSE(QFile::exists(config.filePath(QStringLiteral("QtProject.conf"))));
        EXPECT_TRUE(QFile::exists(config.filePath(QStringLiteral("gainbird/QtProject.conf"))));
    }
    // The other tests' dialogs keep theirs where Qt usually does.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, usualFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, usualFolder);
}

TEST(QtTexts, FollowAGermanDesktopWhileTheProgramsOwnStayAsTheyAre) {
    const std::unique_ptr<QTranslator> german = loadQtTranslations(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_NE(german, nullptr) << "no qtbase_de.qm in Qt's translations folder (Debian qt6-translations-l10n)";
    ASSERT_TRUE(QCoreApplication::installTranslator(german.get()));
    {
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));

        WindowRig rig;
        TForm1& form = rig.open();
        EXPECT_EQ(form.menuBar()->actions().constFirst()->text(), QStringLiteral("&File"));
        EXPECT_EQ(form.Beenden1->text(), QStringLiteral("&Quit"));
        EXPECT_EQ(form.BitBtn2->toolTip(), QStringLiteral("Select filename"));
        EXPECT_EQ(rig.inspect().status(), QStringLiteral("Idle"));
    }
    QCoreApplication::removeTranslator(german.get());
}

}  // namespace
