// TSaveDialog: the main window's file save dialog (SaveDialog1) for the recording's file name.
//
// It keeps the name last confirmed (or restored from the stored options) and opens with it, in that name's
// folder; without a name it opens in the user's music folder (home when there is none). Besides asking
// before an existing file is overwritten, it refuses a file that cannot be written (read-only) or that lies in
// a folder where no file can be made: it says why and shows the dialog again, so the name it returns can be
// recorded into.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class Prompts;
class QWidget;

class TSaveDialog {
    Q_DECLARE_TR_FUNCTIONS(TSaveDialog)

public:
    QString Title;
    QStringList Filter;
    QString DefaultExt;
    QString FileName;

    // Runs the dialog through `prompts` until the user confirms a writable name (stored in FileName; true) or
    // cancels (false, FileName unchanged).
    bool Execute(QWidget* parent, Prompts& prompts);

    // Why `path` cannot be taken as a recording's file; empty when it can.
    [[nodiscard]] static QString refusal(const QString& path);
    // The folder the dialog opens in for `fileName`: its own folder when it names one, else the user's music
    // folder, else home.
    [[nodiscard]] static QString startFolder(const QString& fileName);
};
