// The program in German: the translation is found for a German desktop only, every text of the window, its
// menus and its dialogs is translated, the texts that are German already stay, and the status bar's numbers
// follow the language of its words. Without the translation the texts are the English ones.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSet>
#include <QTranslator>

#include "gainbird2.h"
#include "programsetup.h"
#include "recsetdlg.h"
#include "statustext.h"
#include "windowrig.h"

namespace {

// The German translation, installed for the test's lifetime.
struct German {
    German() : translator(loadProgramTranslation(QLocale(QLocale::German, QLocale::Germany), translationsFolder())) {
        if (translator) {
            QCoreApplication::installTranslator(translator.get());
        }
    }
    ~German() {
        if (translator) {
            QCoreApplication::removeTranslator(translator.get());
        }
    }
    German(const German&) = delete;
    German& operator=(const German&) = delete;
    static QString translationsFolder() { return QStringLiteral(GAINBIRD_TRANSLATIONS_DIR); }

    std::unique_ptr<QTranslator> translator;
};

// Every text a person reads on `window` and the widgets in it, in the order they were made: titles, captions,
// hints, the menus' titles and entries. Lists' items (device and line names) are not the program's texts.
QStringList readableTexts(QWidget& window) {
    QStringList texts{window.windowTitle()};
    const auto widgets = window.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            texts << group->title();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            texts << memo->toPlainText().section(QLatin1Char('\n'), 2);  // the credits below the version
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            texts << menu->title();
            for (const QAction* action : menu->actions()) {
                texts << action->text();
            }
        }
        texts << widget->toolTip();
    }
    texts.removeAll(QString());
    return texts;
}

// The texts that read the same in German: names, letters, numbers, and words German has taken over.
const QSet<QString> kSameInGerman{
    QStringLiteral("Gainbird"),    QStringLiteral("L"),        QStringLiteral("R"),  QStringLiteral("0"),
    QStringLiteral("LED-&Meter"),  QStringLiteral("&Balance"), QStringLiteral("OK"), QStringLiteral("Abbrechen"),
    QStringLiteral("Bits/Sample"), QStringLiteral("Ok"),
};

// Every text of the English window, its menus, Record Settings and About, next to the same texts made with
// `language` installed (or none).
struct AllTexts {
    QStringList window;
    QStringList recordSettings;
    QStringList about;
    QStringList help;
    QStringList messages;
};

AllTexts collect() {
    WindowRig rig;
    TForm1& form = rig.open();
    AllTexts all;
    all.window = readableTexts(form);
    TOKBottomDlg dialog(&form, rig.prompts);
    all.recordSettings = readableTexts(dialog);
    TForm2 about;
    all.about = readableTexts(about);
    rig.help.WinHelp(&form, HELP_FINDER, 0);
    all.help = readableTexts(*rig.help.Window());
    rig.help.WinHelp(&form, HELP_QUIT, 0);
    rig.prompts.answers.push_back(false);
    form.Uninstall1->trigger();
    TOKBottomDlg refusing(&form, rig.prompts);
    refusing.ExtendEdit1->SetValue(96000);
    refusing.OKBtnClick(refusing.OKBtn);
    for (const ScriptedPrompts::Shown& shown : rig.prompts.shown) {
        all.messages << shown.caption << shown.text;
    }
    return all;
}

void expectAllTranslated(const QStringList& english, const QStringList& german, const char* where) {
    ASSERT_EQ(english.size(), german.size()) << where;
    for (qsizetype i = 0; i < english.size(); ++i) {
        if (kSameInGerman.contains(english[i])) {
            EXPECT_EQ(german[i], english[i]) << where;
        } else {
            EXPECT_NE(german[i], english[i]) << where << ": not translated: " << english[i].toStdString();
        }
    }
}

TEST(Translation, IsFoundForGermanDesktopsOnly) {
    const struct {
        QLocale locale;
        bool german;
    } cases[] = {
        {QLocale::c(), false},
        {QLocale(QLocale::English, QLocale::UnitedStates), false},
        {QLocale(QLocale::French, QLocale::France), false},
        {QLocale(QLocale::German, QLocale::Germany), true},
        {QLocale(QLocale::German, QLocale::Austria), true},
    };
    for (const auto& c : cases) {
        const auto translator = loadProgramTranslation(c.locale, German::translationsFolder());
        EXPECT_EQ(translator != nullptr, c.german) << c.locale.name().toStdString();
        if (translator) {
            EXPECT_EQ(translator->language(), QStringLiteral("de_DE"));
        }
    }
}

TEST(Translation, GermanLeavesNoEnglishTextOnTheWindowMenusAndDialogs) {
    const AllTexts english = collect();
    const German german;
    ASSERT_NE(german.translator, nullptr);
    const AllTexts translated = collect();
    // Labels, buttons, groups, hints and the menus' entries: the walk sees them all.
    ASSERT_GE(english.window.size(), 35);

    expectAllTranslated(english.window, translated.window, "main window");
    expectAllTranslated(english.recordSettings, translated.recordSettings, "Record Settings");
    expectAllTranslated(english.about, translated.about, "About");
    expectAllTranslated(english.help, translated.help, "help window");
    EXPECT_TRUE(translated.help.contains(QStringLiteral("Gainbird-Hilfe")));
    // The question's caption is "Uninstall"; the range message's caption is the dialog's title.
    expectAllTranslated(english.messages, translated.messages, "message boxes");
    EXPECT_TRUE(translated.window.contains(QStringLiteral("Ein&gang")));
    // "Auto"'s German caption has a letter no other German caption or menu has.
    EXPECT_TRUE(translated.window.contains(QStringLiteral("Automati&k")));
    EXPECT_EQ(translated.window.filter(QStringLiteral("&k"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("Automati&k")});
    EXPECT_TRUE(translated.window.contains(QStringLiteral("&Optionen")));
    EXPECT_TRUE(translated.recordSettings.contains(QStringLiteral("Aufnahmeeinstellungen")));
}

TEST(Translation, EnglishTextsStayWithoutIt) {
    const AllTexts english = collect();
    for (const char* text : {"LED-&Meter",
                             "Record &Device",
                             "&Level Control",
                             "Recording",
                             "Tr&igger-Level",
                             "Le&vel",
                             "&Balance",
                             "&Triggered",
                             "Level M&ode",
                             "Level/Balan&ce",
                             "L&evel L/R",
                             "&ALC Mode",
                             "Off",
                             "Down only",
                             "Up/Down",
                             "A&uto",
                             "Stop recording",
                             "Start recording - select filename first",
                             "Monitor input",
                             "Select filename",
                             "number of consecutive samples per block exceeding limit",
                             "&File",
                             "&Quit",
                             "&Options",
                             "&Advanced...",
                             "Save",
                             "Uninstall",
                             "&Help",
                             "&Index",
                             "&About"}) {
        EXPECT_TRUE(english.window.contains(QString::fromUtf8(text))) << text;
    }
    for (const char* text : {"Record Settings", "Bits/Sample", "Channels", "Samplerate", "OK", "Abbrechen"}) {
        EXPECT_TRUE(english.recordSettings.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_TRUE(english.about.contains(QStringLiteral("About")));
}

TEST(Translation, GermanTextsOfTheWindowStayGerman) {
    const German german;
    WindowRig rig;
    TForm1& form = rig.open();
    EXPECT_EQ(form.SaveDialog1.Title, QStringLiteral("Dateinahme für Aufnahme"));
    EXPECT_EQ(form.SaveDialog1.Filter,
              (QStringList{QStringLiteral("Wave-Datei (*.wav)"), QStringLiteral("Alle Dateien (*.*)")}));
}

TEST(Translation, StatusBarNumbersFollowTheLanguageOfItsWords) {
    CaptureStatus status;
    status.state = CaptureState::Recording;
    status.file = QStringLiteral("/tmp/take.wav");
    status.bytes = 2'440'000;
    status.milliseconds = 12'000;
    status.freeBytes = 83'900'000'000;
    EXPECT_EQ(statusText(status),
              QStringLiteral("Recording take.wav \u00b7 0:00:12 \u00b7 2.4 MB written \u00b7 83.9 GB free"));
    const German german;
    EXPECT_EQ(statusText(status),
              QStringLiteral("Aufnahme take.wav \u00b7 0:00:12 \u00b7 2,4 MB geschrieben \u00b7 83,9 GB frei"));
}

TEST(Translation, HelpPagesFollowTheLanguage) {
    const WinHelpService english(QStringLiteral("gainbird.hlp"));
    const WinHelpService german(QStringLiteral("gainbird.hlp"), QStringLiteral("de_DE"));
    const WinHelpService french(QStringLiteral("gainbird.hlp"), QStringLiteral("fr_FR"));
    for (int context : {0, 1, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}) {
        EXPECT_EQ(english.TopicUrl(context).path().section(QLatin1Char('/'), 0, -2), QStringLiteral("/help"));
        EXPECT_EQ(german.TopicUrl(context).path().section(QLatin1Char('/'), 0, -2), QStringLiteral("/help/de"))
            << context;
        EXPECT_EQ(french.TopicUrl(context), english.TopicUrl(context));
    }
}

}  // namespace
