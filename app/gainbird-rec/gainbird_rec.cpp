// gainbird-rec: records a sound card's input into a WAV file from the command line (gainbird-rec --help).
//
// Exit status: 0 when the file is finished, 1 when the sound service, the device or the file failed (the
// reason on stderr, prefixed "gainbird-rec: "), 2 for a malformed or out-of-range argument or an unusable FILE
// name, found before anything is opened, 3 when the file is finished but audio was lost on the way to it.
// Standard output carries nothing but the WAV data of FILE "-" (and the texts of --help and --version): the
// meter and every message go to standard error.
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "levelwatch.h"
#include "recoptions.h"
#include "recording.h"
#include "soundbackend.h"
#include "wavrepair.h"

namespace {

int repair(const QString& path) {
    const WavRepair result = repairWavFile(path);
    if (!result.ok) {
        std::fprintf(stderr, "gainbird-rec: %s\n", qPrintable(result.error));
        return 1;
    }
    const double seconds = result.sampleRate == 0 ? 0.0 : static_cast<double>(result.frames) / result.sampleRate;
    const QString stray =
        result.strayBytes == 0
            ? QString()
            : QStringLiteral("; %1 bytes of a partial frame at the end are left out").arg(result.strayBytes);
    std::fprintf(stderr, "gainbird-rec: %s: %s %llu frames (%.3f s)%s\n", qPrintable(path),
                 result.changed ? "sizes set to" : "sizes already right,",
                 static_cast<unsigned long long>(result.frames), seconds, qPrintable(stray));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The arguments' own bytes: QCoreApplication::arguments() would replace bytes that are no valid text.
    QList<QByteArray> raw;
    for (int i = 1; i < argc; ++i) {
        raw << QByteArray(argv[i]);
    }
    const RecArguments arguments = parseRecArguments(raw);
    switch (arguments.action) {
        case RecArguments::Action::Help:
            std::fputs(qPrintable(recUsage()), stdout);
            return 0;
        case RecArguments::Action::Version:
            std::fputs(qPrintable(recVersion()), stdout);
            return 0;
        case RecArguments::Action::Error:
            std::fprintf(stderr, "gainbird-rec: %s\nTry 'gainbird-rec --help' for more information.\n",
                         qPrintable(arguments.error));
            return 2;
        case RecArguments::Action::Repair:
            return repair(arguments.options.file);
        case RecArguments::Action::Record:
            break;
    }
    if (arguments.options.toStandardOutput() && isatty(STDOUT_FILENO) == 1) {
        std::fputs(
            "gainbird-rec: standard output is a terminal, and FILE \"-\" writes WAV data there: redirect it "
            "into a file or a pipe (gainbird-rec - > take.wav)\n",
            stderr);
        return 2;
    }
    // A reader of the stream (standard output, a fifo) that goes away makes the next write fail with its reason,
    // which ends the recording with a message and a finished file, instead of killing the program unheard.
    std::signal(SIGPIPE, SIG_IGN);

    QString error;
    QString notice;
    const std::unique_ptr<SoundService> sound = createSoundService(&error, &notice);
    if (!sound) {
        std::fprintf(stderr, "gainbird-rec: %s\n", qPrintable(error));
        return 1;
    }
    if (!notice.isEmpty()) {
        std::fprintf(stderr, "gainbird-rec: %s\n", qPrintable(notice));
    }
    try {
        // Bound before anything is recorded: a line that cannot serve is an error, not a surprise later.
        const std::unique_ptr<LevelWatch> watch =
            LevelWatch::create(*sound, arguments.options, stderr, LevelWatch::Pace::RealTime, &error);
        if (!watch) {
            std::fprintf(stderr, "gainbird-rec: %s\n", qPrintable(error));
            return 1;
        }
        Recording recording(*sound, arguments.options);
        recording.setObserver(watch.get());
        const int status = recording.run();
        // Puts the level-control line back (--restore-volume) however the run ended.
        watch->finish();
        return status;
    } catch (const std::exception& failure) {
        // The signal watcher throws when its pipe or a handler cannot be set up: without it a signal could
        // not finish the file, so the run does not start.
        std::fprintf(stderr, "gainbird-rec: %s\n", failure.what());
        return 1;
    }
}
