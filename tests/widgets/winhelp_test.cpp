// The help window: contents, topics by context number, closing, and what a missing topic or file reports.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "winhelp.h"

namespace {

// Sends WinHelpService commands with a context number and judges each by its return value, the
// context it says is shown, the title of the loaded page and the messages it reports. Reports
// gathers those messages through a callback that captures its own address, so the object must stay
// alive and in place while the service may call it. A failed command is expected to return false
// and add one message, leaving the display as it was.
struct Reports {
    QStringList texts;
    WinHelpService::Reporter reporter() {
        return [this](QWidget*, const QString& text) { texts << text; };
    }
};

// Reads the title from the loaded document itself, which confirms the page independently of
// ShownContext(). The tests call it only after a command has opened the window.
QString shownTitle(const WinHelpService& help) {
    return help.Browser()->document()->metaInformation(QTextDocument::DocumentTitle);
}

TEST(WinHelp, FinderShowsTheContentsAndQuitClosesTheWindow) {
    WinHelpService help(QStringLiteral("gainbird.hlp"));
    Reports reports;
    help.SetReporter(reports.reporter());
    // -1 means nothing has been shown yet, which keeps it apart from 0, the contents page.
    EXPECT_EQ(help.ShownContext(), -1);
    EXPECT_EQ(help.Window(), nullptr);
    EXPECT_TRUE(help.WinHelp(nullptr, HELP_QUIT, 0));  // nothing open yet: nothing to do

    ASSERT_TRUE(help.WinHelp(nullptr, HELP_FINDER, 0));
    ASSERT_NE(help.Window(), nullptr);
    EXPECT_TRUE(help.Window()->isVisible());
    EXPECT_EQ(help.ShownContext(), 0);
    EXPECT_EQ(shownTitle(help), QStringLiteral("Gainbird Help"));

    EXPECT_TRUE(help.WinHelp(nullptr, HELP_QUIT, 0));
    // Quitting hides the window without clearing Window(), so the pointer can still be asked.
    EXPECT_FALSE(help.Window()->isVisible());
    EXPECT_TRUE(reports.texts.isEmpty());
}

TEST(WinHelp, EscAndCtrlWCloseTheWindowTitledGainbirdHelp) {
    WinHelpService help(QStringLiteral("gainbird.hlp"));
    const std::pair<Qt::Key, Qt::KeyboardModifiers> closers[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                                 {Qt::Key_W, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : closers) {
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        // Each round opens the window again, since the key of the round before closed it.
        ASSERT_TRUE(help.WinHelp(nullptr, HELP_CONTEXT, 7));
        QWidget* window = help.Window();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Gainbird Help"));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The key goes where a person's would: to the page, which has the focus.
        QTest::keyClick(help.Browser(), key, modifiers);
        EXPECT_FALSE(window->isVisible());
    }
    // Other keys leave it open.
    ASSERT_TRUE(help.WinHelp(nullptr, HELP_FINDER, 0));
    ASSERT_TRUE(QTest::qWaitForWindowActive(help.Window()));
    // W without Ctrl and Ctrl with another letter show that the whole combination is needed.
    QTest::keyClick(help.Browser(), Qt::Key_W);
    QTest::keyClick(help.Browser(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(help.Window()->isVisible());
    help.WinHelp(nullptr, HELP_QUIT, 0);
}

TEST(WinHelp, ContextShowsItsTopic) {
    WinHelpService help(QStringLiteral("gainbird.hlp"));
    ASSERT_TRUE(help.WinHelp(nullptr, HELP_CONTEXT, 7));
    EXPECT_EQ(help.ShownContext(), 7);
    EXPECT_TRUE(shownTitle(help).contains(QStringLiteral("Trigger"))) << shownTitle(help).toStdString();
    EXPECT_TRUE(help.Window()->isVisible());
    // The same window serves the next topic.
    QWidget* window = help.Window();
    ASSERT_TRUE(help.WinHelp(nullptr, HELP_CONTEXT, 14));
    EXPECT_EQ(help.Window(), window);
    EXPECT_TRUE(shownTitle(help).contains(QStringLiteral("Uninstall")));
}

TEST(WinHelp, EveryContextInUseHasATopicThatTheContentsLinkTo) {
    WinHelpService help(QStringLiteral("gainbird.hlp"));
    ASSERT_TRUE(help.WinHelp(nullptr, HELP_FINDER, 0));
    // The contents must be copied before the loop, because the topics load into the same browser
    // and replace them.
    const QString contents = help.Browser()->toHtml();
    QStringList titles;
    for (const int context : {1, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}) {
        const QUrl url = help.TopicUrl(context);
        ASSERT_FALSE(url.isEmpty()) << context;
        // Only the file name is compared, as the contents page links to its topics by relative
        // name.
        EXPECT_TRUE(contents.contains(QStringLiteral("href=\"%1\"").arg(url.fileName()))) << context;
        ASSERT_TRUE(help.WinHelp(nullptr, HELP_CONTEXT, static_cast<quintptr>(context)));
        const QString title = shownTitle(help);
        EXPECT_FALSE(title.isEmpty()) << context;
        // A repeated title would reveal two contexts leading to one page, or a load that left the
        // previous topic standing.
        EXPECT_FALSE(titles.contains(title)) << context << " repeats " << title.toStdString();
        titles << title;
        // Every topic leads back to the contents.
        EXPECT_TRUE(help.Browser()->toHtml().contains(QStringLiteral("href=\"gainbird.html\""))) << context;
    }
}

TEST(WinHelp, UnknownTopicOrMissingFileIsReported) {
    Reports reports;
    WinHelpService help(QStringLiteral("gainbird.hlp"));
    help.SetReporter(reports.reporter());
    ASSERT_TRUE(help.WinHelp(nullptr, HELP_CONTEXT, 7));
    // 0 is no valid topic number here, although ShownContext() uses it for the contents. 2 falls
    // in a gap between used numbers and 99 lies beyond them.
    for (const quintptr unknown : {quintptr{2}, quintptr{0}, quintptr{99}}) {
        EXPECT_FALSE(help.WinHelp(nullptr, HELP_CONTEXT, unknown));
    }
    // The count is asserted first because the lines below index into the list.
    ASSERT_EQ(reports.texts.size(), 3);
    EXPECT_TRUE(reports.texts[0].contains(QStringLiteral("context 2")));
    EXPECT_TRUE(reports.texts[2].contains(QStringLiteral("context 99")));
    // The failed lookups leave topic 7 on display.
    EXPECT_EQ(help.ShownContext(), 7);

    Reports missing;
    WinHelpService other(QStringLiteral("other.hlp"));
    other.SetReporter(missing.reporter());
    EXPECT_FALSE(other.WinHelp(nullptr, HELP_FINDER, 0));
    EXPECT_FALSE(other.WinHelp(nullptr, HELP_CONTEXT, 7));
    ASSERT_EQ(missing.texts.size(), 2);
    EXPECT_TRUE(missing.texts[0].contains(QStringLiteral("other.hlp")));
    // With no help file the window is never created, so no empty one appears.
    EXPECT_EQ(other.Window(), nullptr);
}

}  // namespace
