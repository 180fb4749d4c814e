// Prompts answered by the test: every message, error box and question is recorded, questions and save dialogs
// take their answers from queues the test fills, and a modal dialog is handed to the test's script instead of
// running a modal loop.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "prompts.h"

struct ScriptedPrompts final : Prompts {
    struct Shown {
        enum class Kind { Message, Error, Question } kind;
        QString text;
        QString caption;
    };

    std::vector<Shown> shown;
    std::deque<bool> answers;                      // for askYesNo, in order
    std::deque<std::optional<QString>> fileNames;  // for saveFileName; nullopt = Cancel
    std::vector<SaveDialogRequest> saveRequests;
    // Acts on a dialog run modally (fills fields, clicks buttons); the dialog's result is the answer.
    std::function<void(QDialog&)> onModal;
    int modalRuns = 0;

    void message(QWidget*, const QString& text, const QString& caption) override {
        shown.push_back({Shown::Kind::Message, text, caption});
    }
    void error(QWidget*, const QString& text) override { shown.push_back({Shown::Kind::Error, text, {}}); }
    bool askYesNo(QWidget*, const QString& text, const QString& caption) override {
        shown.push_back({Shown::Kind::Question, text, caption});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> saveFileName(QWidget*, const SaveDialogRequest& request) override {
        saveRequests.push_back(request);
        if (fileNames.empty()) {
            ADD_FAILURE() << "unexpected save dialog";
            return std::nullopt;
        }
        // A Cancel answer is an empty text in the queue's place, so no optional is copied (GCC then warns of a
        // QString it thinks uninitialised).
        const bool cancelled = !fileNames.front().has_value();
        const QString name = fileNames.front().value_or(QString());
        fileNames.pop_front();
        if (cancelled) {
            return std::nullopt;
        }
        return name;
    }
    bool runModal(QDialog& dialog) override {
        ++modalRuns;
        dialog.setResult(QDialog::Rejected);
        if (onModal) {
            onModal(dialog);
        }
        return dialog.result() == QDialog::Accepted;
    }
};
