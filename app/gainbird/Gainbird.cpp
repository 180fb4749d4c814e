// gainbird: the desktop sound recorder. Starts the application, chooses the sound service, creates the main
// window and the About window, and runs the event loop until the main window closes.
//
// Exit status: 0 when the program ended (also through the end of the session: SIGTERM, SIGINT, SIGHUP or the
// desktop's logout, which finish a running recording first); 1 when no sound service could be had (the reason
// in a message box and on standard error).
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QSessionManager>
#include <QTranslator>
#include <cstdio>
#include <exception>
#include <memory>

#include "accessibility.h"
#include "gainbird1.h"
#include "gainbird2.h"
#include "programsetup.h"
#include "qtprompts.h"
#include "sessionend.h"
#include "soundbackend.h"
#include "winhelp.h"

namespace {

int startFailed(QtPrompts& prompts, const QString& reason) {
    std::fprintf(stderr, "gainbird: %s\n", qPrintable(reason));
    prompts.error(nullptr, reason);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setProgramIdentity();
    // Qt's own buttons ("Save", "Cancel") in the desktop's language, and the program's texts and help pages
    // too when it has a translation for that language; otherwise they stay English.
    const std::unique_ptr<QTranslator> qtTexts = loadQtTranslations(QLocale::system());
    if (qtTexts) {
        QCoreApplication::installTranslator(qtTexts.get());
    }
    const std::unique_ptr<QTranslator> programTexts =
        loadProgramTranslation(QLocale::system(), programTranslationsFolder());
    if (programTexts) {
        QCoreApplication::installTranslator(programTexts.get());
    }
    WinHelpService help(QStringLiteral("gainbird.hlp"), programTexts ? programTexts->language() : QString());
    QApplication::setApplicationDisplayName(QStringLiteral("Gainbird"));
    QApplication::setDesktopFileName(QStringLiteral("gainbird"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/gainbird.xpm")));
    // The program ends when its main window closes, not when the last of its windows does.
    QApplication::setQuitOnLastWindowClosed(false);
    QtPrompts prompts;
    installAccessibility();

    QString error;
    QString notice;
    const std::unique_ptr<SoundService> sound = createSoundService(&error, &notice);
    if (!sound) {
        return startFailed(prompts, error);
    }
    // Standard error says why the virtual card is the one; the window says so as long as it runs.
    if (!notice.isEmpty()) {
        std::fprintf(stderr, "gainbird: %s\n", qPrintable(notice));
    }

    auto mainWindow = std::make_unique<TForm1>(*sound, prompts, help);
    Form1 = mainWindow.get();
    if (!notice.isEmpty()) {
        Form1->showSoundFallback();
    }
    auto about = std::make_unique<TForm2>();
    Form2 = about.get();

    std::unique_ptr<SessionEndWatcher> sessionEnd;
    try {
        sessionEnd = std::make_unique<SessionEndWatcher>([](int /*signal*/) { Form1->endSession(); });
    } catch (const std::exception& failure) {
        // Without the watcher a signal could not finish a recording.
        return startFailed(prompts, QString::fromLocal8Bit(failure.what()));
    }
    QObject::connect(&app, &QGuiApplication::commitDataRequest, mainWindow.get(),
                     [](QSessionManager& /*manager*/) { Form1->endSession(); });

    Form1->show();
    QApplication::exec();

    sessionEnd.reset();
    Form2 = nullptr;
    about.reset();
    Form1 = nullptr;
    mainWindow.reset();
    return 0;
}
