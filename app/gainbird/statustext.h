// What the main window's status bar says about capture: the state, and for a recording where its sound goes
// and how far it has come. Pure text, no widgets: the window gathers the figures, this makes them readable.
#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

enum class CaptureState { Idle, Monitoring, WaitingForTrigger, Recording };

// The figures behind one status text. For WaitingForTrigger and Recording, `file` and the figures are the
// running recording's; for Idle they are the last recording's of this run (`file` empty: none yet).
struct CaptureStatus {
    CaptureState state = CaptureState::Idle;
    QString file;             // the WAV file's path
    qint64 bytes = 0;         // its size on disk
    qint64 milliseconds = 0;  // the length of the sound it holds
    qint64 freeBytes = -1;    // free space on its disk; -1 when unknown
};

// "Idle", "Monitoring", "Waiting for the trigger", "Recording" with the file's name and figures.
[[nodiscard]] QString statusText(const CaptureStatus& status);
// The locale whose digits and units go with the status bar's words: the one the program's translation is
// written for, and C with the English texts (whatever the desktop's language), so a number never reads in
// another language than the sentence around it.
[[nodiscard]] QLocale textLocale();
// A length as hours, minutes and seconds: "0:00:12", "1:02:03" (whole seconds, cut down).
[[nodiscard]] QString durationText(qint64 milliseconds);
// A size in decimal units with one decimal: "999 bytes", "2.1 MB", "31.4 GB".
[[nodiscard]] QString sizeText(qint64 bytes);
