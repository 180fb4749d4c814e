// Prompts: every modal question the program puts to its user goes through this one interface, which the main
// window and its dialogs take. The program passes QtPrompts (real message boxes and dialogs); GUI tests pass a
// scripted implementation that answers at once, so no test ever runs a modal loop.
//
// All calls are made on the GUI thread and return when the user has answered.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

// What a file save dialog shows and starts with.
struct SaveDialogRequest {
    QString title;
    QStringList nameFilters;  // "Wave-Datei (*.wav)", ...
    QString defaultSuffix;    // appended to a name typed without one
    QString fileName;         // the name the dialog opens with
    QString folder;           // the folder it opens in
};

class Prompts {
public:
    Prompts() = default;
    Prompts(const Prompts&) = delete;
    Prompts& operator=(const Prompts&) = delete;
    virtual ~Prompts() = default;

    // A message box with `text`, captioned `caption`, and an OK button.
    virtual void message(QWidget* parent, const QString& text, const QString& caption) = 0;
    // The application's error box: a failure that ended the command the user gave; the program runs on.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& text, const QString& caption) = 0;
    // A file save dialog that asks before overwriting an existing file. The chosen name, or nullopt when the
    // user cancelled.
    virtual std::optional<QString> saveFileName(QWidget* parent, const SaveDialogRequest& request) = 0;
    // Shows `dialog` modally; true when it ended accepted (OK).
    virtual bool runModal(QDialog& dialog) = 0;
};
