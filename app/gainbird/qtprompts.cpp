/*
 * Turns each request into a blocking Qt dialog and its outcome into a plain return value. The
 * message boxes and runModal map straight onto Qt calls, while saveFileName has prepareSaveDialog
 * fill a local dialog, runs it and reads the chosen file back.
 */
#include "qtprompts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

void QtPrompts::message(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

void QtPrompts::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool QtPrompts::askYesNo(QWidget* parent, const QString& text, const QString& caption) {
    // No is the default button and the one Escape stands for, so only a deliberate Yes gives true.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void prepareSaveDialog(QFileDialog& dialog, const SaveDialogRequest& request) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.nameFilters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // Qt's own dialog everywhere: the same look on every desktop, and one a person (or a test) can type into.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setSizeGripEnabled(true);
    if (!request.folder.isEmpty()) {
        dialog.setDirectory(request.folder);
    }
    if (!request.fileName.isEmpty()) {
        // Only the last part is used, so a path cannot override the folder: /a/take.wav with
        // folder /b opens as take.wav in /b.
        dialog.selectFile(QFileInfo(request.fileName).fileName());
    }
}

std::optional<QString> QtPrompts::saveFileName(QWidget* parent, const SaveDialogRequest& request) {
    QFileDialog dialog(parent, request.title);
    prepareSaveDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

bool QtPrompts::runModal(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}
