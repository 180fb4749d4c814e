// The command line of gainbird-rec, read without side effects: what to record, from where, for how long.
//
// Options take their value as the next argument or after "=" ("--rate 22050", "--rate=22050"); the short
// forms of the common ones (-d device, -c channels, -r rate, -b bits, -q quiet) take it as the next argument
// or joined ("-r 22050", "-r22050"). A later occurrence of an option overrides an earlier one; "--" ends the
// options, so a FILE may begin with "-". FILE "-" is standard output.
// Every value is checked here, before anything is opened: a value the recorder could not honour exactly (a
// rate beyond the 16-bit rate field of the WAV header, a device number the component would silently turn
// into the default device, a duration too long to count in bytes) is an error, not a surprise later.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "audiotypes.h"
#include "leveloptions.h"

struct RecOptions {
    static constexpr WORD kDefaultRate = 44100;
    // Device numbers the component addresses: -1 (the wave mapper, the default device) and 0..9.
    static constexpr int kLowestDevice = -1;
    static constexpr int kHighestDevice = 9;
    // The largest trigger level: the size of the most negative 16-bit sample, the largest a sample reaches.
    static constexpr int kHighestTrigger = 32768;

    int device = kLowestDevice;
    TBPS bits = TBPS::_16;
    TChannels channels = TChannels::Stereo;
    WORD rate = kDefaultRate;
    // Without a level the recording starts at once.
    std::optional<WORD> trigger;
    // Without a duration the recording runs until SIGINT, SIGTERM or SIGHUP.
    std::optional<double> seconds;
    // Every this many seconds of sound the file is finished and the recording goes on in the next one.
    std::optional<double> maxFileTime;
    // FILE holds strftime fields, filled in with the moment each file's first frame was captured.
    bool useStrftime = false;
    // The output; "-" is standard output.
    QString file;
    // The live meter and the automatic level control.
    LevelOptions level;

    // FILE "-": the WAV data goes to standard output, streamed.
    [[nodiscard]] bool toStandardOutput() const { return file == QLatin1String("-"); }
    // The output as messages name it: the file's name, or "standard output".
    [[nodiscard]] QString outputName() const;
    // The level the recorder compares with. It reads the level as a signed 16-bit number and counts only the
    // upward swing, so the largest level, 32768, is met by the highest sample there is, 32767.
    [[nodiscard]] WORD recorderTrigLevel() const;
    // Bytes of one frame.
    [[nodiscard]] WORD blockAlign() const;
    // Frames of one block: a tenth of a second (a hundredth with --alc auto), at least one frame.
    [[nodiscard]] WORD blockFrames() const;
    // The data bytes that hold at least `seconds` of audio: whole frames (ceil(seconds x rate)) times
    // blockAlign. Nothing without a duration.
    [[nodiscard]] std::optional<std::uint64_t> targetBytes() const;
    // The frames of sound in one file with --max-file-time (ceil(seconds x rate), at least one); 0 without.
    [[nodiscard]] std::uint64_t maxFileFrames() const;
};

struct RecArguments {
    enum class Action {
        Record,   // `options` holds a checked request
        Help,     // print recUsage() and leave with status 0
        Version,  // print recVersion() and leave with status 0
        Repair,   // mend the size fields of the WAV file `options.file` (wavrepair.h)
        Error,    // print `error` and leave with status 2
    };
    Action action = Action::Error;
    RecOptions options;
    QString error;
};

// Reads the arguments after the program name. "--help" or "-h" anywhere before "--" asks for help, and
// "--version" or "-V" for the version, whatever else is given (the first of them wins). "--repair FILE" (or "--repair
// -- FILE") asks to mend FILE and takes no other option.
[[nodiscard]] RecArguments parseRecArguments(const QStringList& arguments);
// The same from the arguments' bytes as the program received them. An argument whose bytes are not text in
// the locale's encoding (UTF-8) is refused: decoded, it would name another file than the one given.
[[nodiscard]] RecArguments parseRecArguments(const QList<QByteArray>& rawArguments);

// What gainbird-rec --help prints.
[[nodiscard]] QString recUsage();
// What gainbird-rec --version prints: "gainbird-rec " and the project's version.
[[nodiscard]] QString recVersion();
