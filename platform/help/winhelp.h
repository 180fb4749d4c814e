// The program's help window: the help pages compiled into the program, shown in a QTextBrowser window.
//
// A help file name such as "gainbird.hlp" names a page set in the resources: its contents page is
// :/help/gainbird.html, and every page under :/help/ that carries <meta name="helpcontext" content="N"> is the
// topic for context number N. The pages link to each other by relative file names. A translated page set lives
// in a folder named for its language (:/help/de/ holds the German pages, with the same names and contexts).
//
// Lifecycle: one service per program, owned by the entry point or the main window; the help window is created
// on the first page shown, lives as long as the service (it has no parent, so closing another window does not
// take it along) and is reused. It is titled "Gainbird Help"; Esc and Ctrl+W close it. Everything runs on the
// GUI thread.
#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "winmm.h"

class QTextBrowser;
class QWidget;

inline constexpr UINT HELP_CONTEXT = 1;
inline constexpr UINT HELP_QUIT = 2;
inline constexpr UINT HELP_FINDER = 11;

class WinHelpService {
public:
    // `language` is the language of the program's texts ("de", or "de_DE"): its own pages are shown when the
    // program has them, the English pages otherwise.
    explicit WinHelpService(QString helpFile, const QString& language = QString());
    ~WinHelpService();
    WinHelpService(const WinHelpService&) = delete;
    WinHelpService& operator=(const WinHelpService&) = delete;

    // HELP_FINDER: shows the contents page. HELP_CONTEXT: shows topic Data. HELP_QUIT: closes the help window
    // (true also when none is open). An unknown topic, a missing help file or an unknown command is reported to
    // the user (parent is the report's parent) and returns false.
    bool WinHelp(QWidget* parent, UINT Command, quintptr Data);

    // The last topic shown: 0 the contents, -1 none yet.
    [[nodiscard]] int ShownContext() const { return m_shownContext; }
    // The help window, or null before the first page is shown.
    [[nodiscard]] QWidget* Window() const;
    [[nodiscard]] QTextBrowser* Browser() const { return m_browser; }
    // The page of a topic (0: contents); empty when there is none.
    [[nodiscard]] QUrl TopicUrl(int context) const;

    // How failures reach the user; by default a warning message box. Tests put their own here.
    using Reporter = std::function<void(QWidget* parent, const QString& text)>;
    void SetReporter(Reporter reporter) { m_reporter = std::move(reporter); }

private:
    bool show(int context);
    bool report(QWidget* parent, const QString& text);

    QString m_helpFile;
    QUrl m_contents;           // empty when the help file is missing
    QMap<int, QUrl> m_topics;  // by context number
    std::unique_ptr<QWidget> m_window;
    QTextBrowser* m_browser = nullptr;  // child of m_window
    int m_shownContext = -1;
    Reporter m_reporter;
};
