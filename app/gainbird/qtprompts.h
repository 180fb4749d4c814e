// The program's Prompts: Qt's message boxes, file dialog and modal dialogs.
#pragma once

#include "prompts.h"

class QFileDialog;

// Sets up Qt's save dialog as `request` asks: title aside, its filters and suffix, and the folder and name it
// opens with.
void prepareSaveDialog(QFileDialog& dialog, const SaveDialogRequest& request);

class QtPrompts final : public Prompts {
public:
    void message(QWidget* parent, const QString& text, const QString& caption) override;
    void error(QWidget* parent, const QString& text) override;
    bool askYesNo(QWidget* parent, const QString& text, const QString& caption) override;
    std::optional<QString> saveFileName(QWidget* parent, const SaveDialogRequest& request) override;
    bool runModal(QDialog& dialog) override;
};
