/*
 * Asks for a file name in a loop: each name chosen goes through refusal, and a reason that comes
 * back is shown as a message before the prompt opens again. FileName changes only with an accepted
 * name, so the next round opens with the earlier name, not the refused one.
 */
#include "savedialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "prompts.h"

bool TSaveDialog::Execute(QWidget* parent, Prompts& prompts) {
    for (;;) {
        const auto chosen =
            prompts.saveFileName(parent, SaveDialogRequest{Title, Filter, DefaultExt, FileName, startFolder(FileName)});
        if (!chosen) {
            return false;
        }
        const QString why = refusal(*chosen);
        if (why.isEmpty()) {
            FileName = *chosen;
            return true;
        }
        prompts.message(parent, why, Title);
    }
}

QString TSaveDialog::startFolder(const QString& fileName) {
    const QFileInfo stored(fileName);
    // A relative name counts as none here, because absolutePath would resolve it against the
    // current directory.
    if (!fileName.isEmpty() && stored.isAbsolute()) {
        return stored.absolutePath();
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
}

QString TSaveDialog::refusal(const QString& path) {
    const QFileInfo file(path);
    if (file.exists() && !file.isFile()) {
        return tr("%1\nThis is no file that can be recorded into. Choose another name.").arg(path);
    }
    if (file.exists() && !file.isWritable()) {
        return tr("%1\nThis file is read-only. Choose another name.").arg(path);
    }
    // A new file is judged by its folder, which must take another entry.
    if (!file.exists()) {
        const QFileInfo folder(file.absolutePath());
        if (!folder.isDir() || !folder.isWritable()) {
            return tr("%1\nNo file can be made in this folder. Choose another folder.").arg(path);
        }
    }
    return {};
}
