// The numeric edit of the record settings dialog: the key filter, the Value rule and the display on leaving.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "extendedit.h"

namespace {

// Feeds a TExtendEdit by setText, by insert and by key events, then checks what its text and
// Value() give. Key filtering and parsing are tested apart, because text that arrives without key
// events can hold characters the filter would stop and still has to yield a number. The focus test
// joins the two ends: leaving the field replaces the raw text with the parsed value.
TEST(ExtendEdit, ValueReadsTheDigitsUpToTheFirstDecimalSeparator) {
    struct Case {
        const char* text;
        long double value;
    };
    // Other characters are skipped, so "12a3" gives 123, but a comma or point ends the number:
    // "1.2,3" gives 1. A minus counts at either end, while parentheses negate only as a pair:
    // "(12)" is -12, yet "(12" stays 12. Without digits the result is 0.
    for (const Case c :
         {Case{"44100", 44100}, Case{"12a3", 123}, Case{"1,5", 1}, Case{"1.5", 1}, Case{"1.2,3", 1}, Case{".5", 0},
          Case{"(12)", -12}, Case{"(12", 12}, Case{"12)", 12}, Case{"-7", -7}, Case{"7-", -7}, Case{"", 0},
          Case{"abc", 0}, Case{"-", 0}, Case{"96000", 96000}, Case{"0042", 42}, Case{"4 4 1 0 0", 44100}}) {
        TExtendEdit edit;
        edit.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(edit.Value(), c.value) << '"' << c.text << '"';
    }
}

TEST(ExtendEdit, KeyboardTypesOnlyDigitsSignsAndParentheses) {
    TExtendEdit edit;
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("1a2.b,3 -(x)Z9"));
    EXPECT_EQ(edit.text(), QStringLiteral("123-()9"));
    // Editing keys are outside the typed set but must still get through the filter.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("123-()"));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("23-()"));
    // Pasted text is not filtered.
    edit.clear();
    edit.insert(QStringLiteral("12a3"));
    EXPECT_EQ(edit.text(), QStringLiteral("12a3"));
    EXPECT_EQ(edit.Value(), 123);
}

// The dialog sees these keys only if the edit lets the event pass up to its parent. Return and
// Enter then click the default button, while Escape rejects directly.
TEST(ExtendEdit, EnterAndEscapeStillReachTheDialogsButtons) {
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_Return, QDialog::Accepted}, std::pair{Qt::Key_Enter, QDialog::Accepted},
          std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = new TExtendEdit(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        layout->addWidget(edit);
        layout->addWidget(ok);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.show();
        edit->setFocus();
        // The spy must be connected before the key is sent, because finished is emitted during
        // keyClick.
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::keyClick(edit, key);
        ASSERT_EQ(finished.count(), 1) << key;
        EXPECT_EQ(finished.at(0).at(0).toInt(), expected) << key;
    }
}

TEST(ExtendEdit, LeavingTheFieldShowsTheValueAsAnInteger) {
    QWidget window;
    auto* edit = new TExtendEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    // Without an active window hasFocus() stays false.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Case {
        const char* typed;
        const char* shown;
    };
    // "-0" must lose its sign, and "8.000" shows 8 because the point ends the number instead of
    // grouping thousands.
    for (const Case c : {Case{"(12)", "-12"}, Case{"", "0"}, Case{"4a2", "42"}, Case{"8.000", "8"}, Case{"-0", "0"}}) {
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        edit->setText(QString::fromUtf8(c.typed));
        other->setFocus();
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

TEST(ExtendEdit, SetValueShowsAnInteger) {
    TExtendEdit edit;
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    edit.SetValue(44100);
    EXPECT_EQ(edit.text(), QStringLiteral("44100"));
    edit.SetValue(-1);
    EXPECT_EQ(edit.text(), QStringLiteral("-1"));
    edit.SetValue(22050.4L);
    EXPECT_EQ(edit.text(), QStringLiteral("22050"));
    EXPECT_EQ(edit.EditStyle(), TEditStyle::esInteger);
}

}  // namespace
