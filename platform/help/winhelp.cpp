/*
 * Indexes the help pages in the resources by context number and shows them in one reusable window.
 * The constructor picks the page folder and scans it once; WinHelp then checks each command
 * against that index and hands valid ones to show, which builds the window on first use. Failures
 * go through report, whose false becomes WinHelp's own result.
 */
#include "winhelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <utility>

namespace {

const QString englishPages = QStringLiteral(":/help");

// The context of the texts below in the translations.
struct WinHelpServiceWords {
    Q_DECLARE_TR_FUNCTIONS(WinHelpService)
};

// The context number a page declares, or -1.
int declaredContext(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    static const QRegularExpression meta(
        QStringLiteral(R"re(<meta\s+name\s*=\s*"helpcontext"\s+content\s*=\s*"(\d+)")re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

WinHelpService::WinHelpService(QString helpFile, const QString& language) : m_helpFile(std::move(helpFile)) {
    m_reporter = [](QWidget* parent, const QString& text) {
        QMessageBox::warning(parent, WinHelpServiceWords::tr("Gainbird Help"), text);
    };
    // "gainbird.hlp" gives "gainbird.html".
    const QString contentsPage = QFileInfo(m_helpFile).completeBaseName() + QStringLiteral(".html");
    QString pageFolder = englishPages;
    // Only the part before the underscore counts: "de_DE" looks in :/help/de.
    const QString translated = englishPages + QLatin1Char('/') + language.section(QLatin1Char('_'), 0, 0);
    // The contents page decides for the whole set: pages are taken from one folder, with no
    // fallback to English for a single missing topic.
    if (!language.isEmpty() && QFile::exists(translated + QLatin1Char('/') + contentsPage)) {
        pageFolder = translated;
    }
    const QString contents = pageFolder + QLatin1Char('/') + contentsPage;
    if (!QFile::exists(contents)) {
        // m_contents stays empty here, which is how WinHelp recognises a missing help file.
        return;
    }
    // Resource paths start with ":/", so putting "qrc" in front gives the URL form QTextBrowser
    // loads, such as qrc:/help/gainbird.html.
    m_contents = QUrl(QStringLiteral("qrc") + contents);
    // Sorted by name so that the result is stable: when two pages declare the same context, the
    // first by name keeps it.
    const QStringList pages = QDir(pageFolder).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString& page : pages) {
        const int context = declaredContext(pageFolder + QLatin1Char('/') + page);
        if (context > 0 && !m_topics.contains(context)) {
            m_topics.insert(context, QUrl(QStringLiteral("qrc") + pageFolder + QLatin1Char('/') + page));
        }
    }
}

// Defined here, where QWidget is a complete type, as the unique_ptr needs to delete it.
WinHelpService::~WinHelpService() = default;

QWidget* WinHelpService::Window() const {
    return m_window.get();
}

QUrl WinHelpService::TopicUrl(int context) const {
    return context == 0 ? m_contents : m_topics.value(context);
}

bool WinHelpService::report(QWidget* parent, const QString& text) {
    if (m_reporter) {
        m_reporter(parent, text);
    }
    return false;
}

bool WinHelpService::WinHelp(QWidget* parent, UINT Command, quintptr Data) {
    // Handled before the help file is checked, so that quitting succeeds even when there are no
    // pages.
    if (Command == HELP_QUIT) {
        if (m_window) {
            m_window->close();
        }
        return true;
    }
    if (Command != HELP_FINDER && Command != HELP_CONTEXT) {
        return report(parent, WinHelpServiceWords::tr("Unknown help command %1.").arg(Command));
    }
    if (m_contents.isEmpty()) {
        return report(parent, WinHelpServiceWords::tr("The help file %1 cannot be found.").arg(m_helpFile));
    }
    const int context = Command == HELP_FINDER ? 0 : static_cast<int>(Data);
    // Data is checked at full width because the cast to int drops high bits: 0x100000001 would
    // otherwise pass as topic 1. Zero is refused since show takes it to mean the contents page.
    if (Command == HELP_CONTEXT && (Data == 0 || Data > 0x7fffffff || !m_topics.contains(context))) {
        return report(
            parent, WinHelpServiceWords::tr("The help file %1 has no topic for context %2.").arg(m_helpFile).arg(Data));
    }
    return show(context);
}

bool WinHelpService::show(int context) {
    if (!m_window) {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(WinHelpServiceWords::tr("Gainbird Help"));
        // An open help window must not keep the program running once the main window has closed.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        m_window->resize(560, 520);
        auto* layout = new QVBoxLayout(m_window.get());
        auto* buttons = new QHBoxLayout;
        auto* contents = new QPushButton(WinHelpServiceWords::tr("&Contents"), m_window.get());
        auto* back = new QPushButton(WinHelpServiceWords::tr("&Back"), m_window.get());
        auto* forward = new QPushButton(WinHelpServiceWords::tr("&Forward"), m_window.get());
        buttons->addWidget(contents);
        buttons->addWidget(back);
        buttons->addWidget(forward);
        buttons->addStretch();
        layout->addLayout(buttons);
        m_browser = new QTextBrowser(m_window.get());
        layout->addWidget(m_browser);
        // The browser signals report later changes in its history, so the buttons must start out
        // disabled.
        back->setEnabled(false);
        forward->setEnabled(false);
        QObject::connect(contents, &QPushButton::clicked, m_browser, [this] { m_browser->setSource(m_contents); });
        QObject::connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
        QObject::connect(forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
        QObject::connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
        QObject::connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
        // Esc and Ctrl+W close it, as they close a help viewer elsewhere on the desktop.
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto* shortcut = new QShortcut(keys, m_window.get());
            QObject::connect(shortcut, &QShortcut::activated, m_window.get(), &QWidget::close);
        }
    }
    // Closing merely hides the window, so a later request reuses the same browser.
    m_browser->setSource(TopicUrl(context));
    m_shownContext = context;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}
