// F1 context help: which context the focused control, its surroundings or a highlighted menu entry give.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include "contexthelp.h"

namespace {

// A window laid out like the main window's nesting: window (1) > panel (none) > check box (7), plain edit;
// group box (12) > radio button.
struct HelpWindow {
    HelpWindow() {
        SetHelpContext(&window, 1);
        panel = new QWidget(&window);
        panel->setGeometry(0, 0, 300, 200);
        check = new QCheckBox(QStringLiteral("&Triggered"), panel);
        SetHelpContext(check, 7);
        edit = new QLineEdit(panel);
        edit->move(0, 40);
        group = new QGroupBox(QStringLiteral("&ALC Mode"), panel);
        group->setGeometry(100, 0, 120, 80);
        SetHelpContext(group, 12);
        radio = new QRadioButton(QStringLiteral("Off"), group);
        radio->move(5, 20);
        window.resize(300, 200);
    }
    QWidget window;
    QWidget* panel;
    QCheckBox* check;
    QLineEdit* edit;
    QGroupBox* group;
    QRadioButton* radio;
};

// Counts the F1 presses that reach a widget past the application's filters.
class F1Counter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
            ++count;
        }
        return false;
    }
};

TEST(ContextHelp, ContextForWalksToTheNearestWidgetWithAContext) {
    HelpWindow w;
    EXPECT_EQ(ContextFor(w.check), 7);
    EXPECT_EQ(ContextFor(w.edit), 1);
    EXPECT_EQ(ContextFor(w.panel), 1);
    EXPECT_EQ(ContextFor(w.radio), 12);
    EXPECT_EQ(ContextFor(nullptr), 0);
    QWidget lone;
    EXPECT_EQ(ContextFor(&lone), 0);
    SetHelpContext(w.group, 0);
    EXPECT_EQ(ContextFor(w.radio), 1);
}

// The main-window-like window shown and active, with the F1 filter on the application recording what it asks.
class ContextHelpKey : public ::testing::Test {
protected:
    void SetUp() override {
        qApp->installEventFilter(&filter);
        w.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    }
    void TearDown() override { qApp->removeEventFilter(&filter); }

    HelpWindow w;
    QList<int> asked;
    ContextHelpFilter filter{[this](int context) { asked << context; }};
};

TEST_F(ContextHelpKey, F1CallsBackWithTheFocusedControlsContextAndIsConsumed) {
    F1Counter reached;
    for (QWidget* widget :
         {static_cast<QWidget*>(w.check), static_cast<QWidget*>(w.edit), static_cast<QWidget*>(w.radio)}) {
        widget->installEventFilter(&reached);
        widget->setFocus();
        ASSERT_TRUE(widget->hasFocus());
        QTest::keyClick(widget, Qt::Key_F1);
    }
    EXPECT_EQ(asked, (QList<int>{7, 1, 12}));
    EXPECT_EQ(reached.count, 0);

    // Nothing around has a context: no call, and the key goes on to the control.
    SetHelpContext(&w.window, 0);
    w.edit->setFocus();
    QTest::keyClick(w.edit, Qt::Key_F1);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(reached.count, 1);
}

TEST_F(ContextHelpKey, F1InAnOpenMenuAsksForTheHighlightedEntry) {
    QMenu menu(&w.window);
    QAction* save = menu.addAction(QStringLiteral("Save"));
    SetHelpContext(save, 9);
    QAction* quit = menu.addAction(QStringLiteral("&Quit"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);

    menu.setActiveAction(save);
    QTest::keyClick(&menu, Qt::Key_F1);
    menu.setActiveAction(quit);  // no context of its own: the window's
    QTest::keyClick(&menu, Qt::Key_F1);
    EXPECT_EQ(asked, (QList<int>{9, 1}));
    menu.close();
}

}  // namespace
