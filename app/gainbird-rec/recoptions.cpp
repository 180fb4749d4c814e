/*
 * Turns the command line into an action with its options, or into an error text, and holds the
 * sums that follow from those options. Raw arguments are first checked to survive decoding, then
 * the text overload of parseRecArguments() looks for help, version and repair before it lets
 * readOptions() read a recording. The helpers below it report a bad argument by throwing Failure,
 * which that overload catches and turns into the result's error. Block size, byte target and file
 * length are worked out from the finished options, and framesFor() is the one rounding rule for
 * durations, so the check of --seconds and the target agree.
 */
#include "recoptions.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// The most sample bytes one recording counts (a take goes on past a WAV file's 4 GiB in further files, but
// its byte count is a 64-bit number).
constexpr double kMaxTakeBytes = 9223372036854775807.0;
// Decimal durations such as 0.1 s do not multiply out to whole frames exactly in binary; a frame count this
// close above a whole number is taken as that number, so "--seconds 0.1" at 44100 Hz is 4410 frames.
constexpr double kFrameRoundingSlack = 1e-9;

// Thrown by the helpers here and caught in parseRecArguments(). It does not derive from
// std::exception, so a handler for that type would miss it: functions that throw it must be called
// inside that try block.
struct Failure {
    QString text;
};

// The short forms of the common options, as users of arecord and sox type them.
struct ShortOption {
    const char* shortName;
    const char* longName;
};
// No entry is the beginning of another, so the order does not matter to the prefix search in
// givenOption(). The short forms -h and -V are absent because parseRecArguments() handles them
// before options are read.
constexpr std::array<ShortOption, 5> kShortOptions = {{
    {"-d", "--device"},
    {"-c", "--channels"},
    {"-r", "--rate"},
    {"-b", "--bits"},
    {"-q", "--quiet"},
}};

// Names of files that hold other audio formats: WAV data under such a name would deceive every program that
// opens it.
const QStringList& otherFormatSuffixes() {
    // Written in lower case, as readOptions() lowers a file's suffix before it looks here.
    static const QStringList suffixes = {QStringLiteral("mp3"),  QStringLiteral("ogg"), QStringLiteral("opus"),
                                         QStringLiteral("flac"), QStringLiteral("m4a"), QStringLiteral("aac")};
    return suffixes;
}

// An option as given: `shown` as the user wrote it (for messages), `name` its long form, `value` a value joined
// to it ("--rate=22050", "-r22050").
struct GivenOption {
    QString shown;
    QString name;
    // Empty text and no value differ: "--rate=" carries an empty value and is refused as no
    // number, while "--rate" takes the next argument.
    std::optional<QString> value;
};

// Splits an argument without judging it; an unknown name is handed back for readOptions() to
// refuse. "-r22050" becomes shown "-r", name "--rate", value "22050", and "--rate=22050" gives the
// same name and value.
GivenOption givenOption(const QString& argument) {
    if (argument.startsWith(QLatin1String("--"))) {
        // Splits at the first equals sign, so a value may hold further ones.
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0) {
            return {argument.left(equals), argument.left(equals), argument.mid(equals + 1)};
        }
        return {argument, argument, std::nullopt};
    }
    for (const ShortOption& option : kShortOptions) {
        const QLatin1String shortName(option.shortName);
        // What follows the two characters is the value as it stands: "-r=22050" yields "=22050",
        // which is then refused as no number.
        if (argument.startsWith(shortName)) {
            const QString joined = argument.mid(shortName.size());
            return {shortName, QLatin1String(option.longName),
                    joined.isEmpty() ? std::nullopt : std::optional<QString>(joined)};
        }
    }
    return {argument, argument, std::nullopt};
}

// A whole decimal number, nothing before or after it.
std::optional<long long> wholeNumber(const QString& text) {
    const std::string bytes = text.toStdString();
    long long value = 0;
    const char* end = bytes.data() + bytes.size();
    // from_chars takes a leading minus but no plus sign and no blanks, and it ignores the locale.
    // The test of ptr refuses trailing text such as "16k"; a number too large for long long also
    // counts as none.
    const auto [ptr, error] = std::from_chars(bytes.data(), end, value);
    if (bytes.empty() || error != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Callers cast the result to a narrower type, so the range given here must fit that type: 1 to
// 65535 for a WORD, for instance.
long long wholeValue(const QString& option, const QString& text, long long low, long long high,
                     const QString& rangeText) {
    const auto value = wholeNumber(text);
    if (!value) {
        throw Failure{QStringLiteral("%1: \"%2\" is not a whole number").arg(option, text)};
    }
    if (*value < low || *value > high) {
        throw Failure{QStringLiteral("%1 must be %2 (is %3)").arg(option, rangeText, text)};
    }
    return *value;
}

// The decimal sign is a point in any locale, and exponents such as "1e3" are accepted.
double secondsValue(const QString& option, const QString& text) {
    const std::string bytes = text.toStdString();
    double value = 0.0;
    const char* end = bytes.data() + bytes.size();
    const auto [ptr, error] = std::from_chars(bytes.data(), end, value);
    // A number out of range passes this test because the text is a number; the next test refuses
    // it with the fitting message. "5s" fails here, "1e999" there.
    if (bytes.empty() || ptr != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        throw Failure{QStringLiteral("%1: \"%2\" is not a number").arg(option, text)};
    }
    // from_chars also reads "inf" and "nan", which the finite test catches; a comparison with 0
    // alone would let both through.
    if (error == std::errc::result_out_of_range || !std::isfinite(value) || value < 0.0) {
        throw Failure{QStringLiteral("%1 must be a finite number of seconds, 0 or more (is %2)").arg(option, text)};
    }
    return value;
}

// Printable ASCII as it is, every other byte as \xHH: how a name that is no valid text is shown.
QString escapedBytes(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so that a name which really contains "\xE9"
        // cannot be mistaken for the byte E9.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += QLatin1Char(c);
        } else {
            // Padded to two digits, so a line feed shows as \x0A.
            text +=
                QStringLiteral("\\x%1").arg(QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        }
    }
    return text;
}

// Rounds up, so a recording is not shorter than asked: 0.00001 s at 44100 Hz is 0.441 frames and
// gives 1. Zero seconds stays at zero frames. The result is still a double and may exceed any
// integer type; callers must bound it before they cast.
double framesFor(double seconds, WORD rate) {
    return std::ceil(seconds * rate - kFrameRoundingSlack);
}

// The longest duration whose recording, rounded up to whole blocks, the program can still count in bytes.
void checkDuration(const RecOptions& options) {
    if (!options.seconds) {
        return;
    }
    // Worked in floating point because an overlong duration would overflow an integer before it
    // could be compared. With the default format a block is 4410 frames of 4 bytes, or 17640
    // bytes, which allows about 5.229e+13 s.
    const double blockBytes = static_cast<double>(options.blockFrames()) * options.blockAlign();
    const double blocks = std::ceil(framesFor(*options.seconds, options.rate) / options.blockFrames());
    const double maxBlocks = std::floor(kMaxTakeBytes / blockBytes);
    // This limit is also what lets targetBytes() cast and multiply without overflow.
    if (blocks > maxBlocks) {
        throw Failure{QStringLiteral("--seconds %1 is longer than gainbird-rec can count (at most %2 s at this format)")
                          .arg(*options.seconds)
                          .arg(maxBlocks * options.blockFrames() / options.rate, 0, 'e', 3)};
    }
}

// Goes through the arguments once, then checks what depends on several of them. For the options
// stored directly here, a repeated one keeps its last value. The first problem found ends the
// reading with a Failure.
RecOptions readOptions(const QStringList& arguments) {
    RecOptions options;
    QStringList files;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" is a FILE, standard output, and after "--" even a name such as "-d" is one.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const GivenOption given = givenOption(argument);
        const QString& name = given.name;
        std::optional<QString> value = given.value;
        // The options with a value that are stored here. Each name also needs its branch in the
        // chain below: the last else takes whatever is left as --seconds, so a name added only to
        // this list would set the duration.
        static const QStringList kKnown = {QStringLiteral("--device"),       QStringLiteral("--bits"),
                                           QStringLiteral("--channels"),     QStringLiteral("--rate"),
                                           QStringLiteral("--trigger"),      QStringLiteral("--seconds"),
                                           QStringLiteral("--max-file-time")};
        const LevelOptionKind levelKind = levelOptionKind(name);
        if (name == QLatin1String("--use-strftime")) {
            if (value) {
                throw Failure{QStringLiteral("%1 takes no value").arg(name)};
            }
            options.useStrftime = true;
            continue;
        }
        if (levelKind == LevelOptionKind::Flag) {
            if (value) {
                // "-qx" arrives as shown "-q" with the name "--quiet" and the value "x"; as shown
                // and name differ, the whole argument is called unknown. A long flag with a joined
                // value is told that it takes none.
                throw Failure{given.shown == name ? QStringLiteral("%1 takes no value").arg(name)
                                                  : QStringLiteral("unknown option %1").arg(argument)};
            }
            setLevelFlag(name, options.level);
            continue;
        }
        if (!kKnown.contains(name) && levelKind == LevelOptionKind::None) {
            throw Failure{QStringLiteral("unknown option %1").arg(given.shown)};
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                throw Failure{QStringLiteral("%1 needs a value").arg(given.shown)};
            }
            // The next argument is taken whatever it looks like, which is how "--device -1" works.
            // Moving i on keeps it from being read again as an option or FILE.
            value = arguments.at(++i);
        }
        if (levelKind == LevelOptionKind::Value) {
            if (const auto error = setLevelValue(name, *value, options.level)) {
                throw Failure{*error};
            }
        } else if (name == QLatin1String("--device")) {
            options.device =
                static_cast<int>(wholeValue(given.shown, *value, RecOptions::kLowestDevice, RecOptions::kHighestDevice,
                                            QStringLiteral("-1 (the default device) or a device number from 0 to 9")));
        } else if (name == QLatin1String("--bits")) {
            const long long bits = wholeValue(given.shown, *value, 8, 16, QStringLiteral("8 or 16"));
            // The range check alone would let 9 to 15 through.
            if (bits != 8 && bits != 16) {
                throw Failure{QStringLiteral("%1 must be 8 or 16 (is %2)").arg(given.shown, *value)};
            }
            options.bits = bits == 8 ? TBPS::_8 : TBPS::_16;
        } else if (name == QLatin1String("--channels")) {
            options.channels = wholeValue(given.shown, *value, 1, 2, QStringLiteral("1 or 2")) == 1 ? TChannels::Mono
                                                                                                    : TChannels::Stereo;
        } else if (name == QLatin1String("--rate")) {
            options.rate = static_cast<WORD>(
                wholeValue(given.shown, *value, 1, 65535,
                           QStringLiteral("from 1 to 65535 Hz (the WAV header's rate field is 16 bits)")));
        } else if (name == QLatin1String("--trigger")) {
            options.trigger = static_cast<WORD>(
                wholeValue(name, *value, 0, RecOptions::kHighestTrigger,
                           QStringLiteral("from 0 to 32768, the largest level a 16-bit sample reaches")));
        } else if (name == QLatin1String("--max-file-time")) {
            options.maxFileTime = secondsValue(name, *value);
            // Zero is refused here, though --seconds accepts it: an empty recording can be made,
            // but files of no length would never get through the sound.
            if (*options.maxFileTime <= 0.0) {
                throw Failure{QStringLiteral("%1 must be more than 0 seconds (is %2)").arg(name, *value)};
            }
        } else {
            options.seconds = secondsValue(name, *value);
        }
    }
    if (files.isEmpty()) {
        throw Failure{QStringLiteral("no output FILE given")};
    }
    if (files.size() > 1) {
        throw Failure{QStringLiteral("one output FILE expected, got %1: %2")
                          .arg(files.size())
                          .arg(files.join(QStringLiteral(", ")))};
    }
    // Set before the checks below, since toStandardOutput() and the suffix test depend on it.
    options.file = files.front();
    if (options.file.isEmpty()) {
        throw Failure{QStringLiteral("the output FILE name is empty")};
    }
    // Only the part after the last dot counts, in any case: "take.MP3" is refused, "take.mp3.wav"
    // is not.
    if (const QString suffix = QFileInfo(options.file).suffix().toLower(); otherFormatSuffixes().contains(suffix)) {
        throw Failure{QStringLiteral("%1: gainbird-rec writes WAV (PCM) only, not .%2; name the file .wav (and "
                                     "convert it afterwards if another format is needed)")
                          .arg(options.file, suffix)};
    }
    // A stream has no next file to go on in and no name to fill in. When both options are given,
    // the message names --max-file-time.
    if (options.toStandardOutput() && (options.maxFileTime || options.useStrftime)) {
        throw Failure{
            QStringLiteral("%1 names files; standard output is one stream and is not cut")
                .arg(options.maxFileTime ? QStringLiteral("--max-file-time") : QStringLiteral("--use-strftime"))};
    }
    // Comes last because rate, bits, channels and the level control all shape the blocks and may
    // follow --seconds on the command line.
    checkDuration(options);
    return options;
}

// The one FILE of "--repair FILE" or "--repair -- FILE".
QString repairTarget(QStringList arguments) {
    // Removes the first "--repair" only, wherever it stands, so "FILE --repair" works as well. A
    // second one is left over and refused, unless it follows "--", where it is the name of the
    // file.
    arguments.removeOne(QStringLiteral("--repair"));
    const bool optionsEnded = !arguments.isEmpty() && arguments.front() == QLatin1String("--");
    if (optionsEnded) {
        arguments.removeFirst();
    }
    // A name that begins with a dash needs "--" before it; otherwise it is taken for a further
    // option and refused.
    if (arguments.size() != 1 || (!optionsEnded && arguments.front().startsWith(QLatin1Char('-')))) {
        throw Failure{QStringLiteral("--repair takes one FILE and no other option")};
    }
    if (arguments.front().isEmpty()) {
        throw Failure{QStringLiteral("the FILE name to repair is empty")};
    }
    return arguments.front();
}

}  // namespace

// Bytes of one frame, one sample for each channel: 1 for 8-bit mono, 2 for 8-bit stereo or 16-bit
// mono, 4 for 16-bit stereo.
WORD RecOptions::blockAlign() const {
    return static_cast<WORD>((channels == TChannels::Mono ? 1 : 2) * (bits == TBPS::_8 ? 1 : 2));
}

WORD RecOptions::blockFrames() const {
    // The level control "auto" reacts to each 10 ms as it comes, so the card delivers it that soon.
    const int perSecond = level.alc == AlcMode::Auto ? 100 : 10;
    // The division drops its remainder, so 11025 Hz with "auto" gives 110 frames, a little under
    // 10 ms. Rates below the divisor give 0 and are raised to 1, as a block must hold something
    // and checkDuration() divides by this number.
    return std::max<WORD>(1, static_cast<WORD>(rate / perSecond));
}

QString RecOptions::outputName() const {
    return toStandardOutput() ? QStringLiteral("standard output") : file;
}

// A level of 32768 becomes 32767, the highest value a signed 16-bit sample can hold, so a full
// upward swing meets it. No trigger counts as level 0.
WORD RecOptions::recorderTrigLevel() const {
    return static_cast<WORD>(std::min<int>(trigger.value_or(0), 32767));
}

// No value means no limit, while 0 is a real target, the empty recording of --seconds 0. It counts
// whole frames and is not rounded up to blocks: 1.5 s at 44100 Hz in 16-bit stereo is 66150
// frames, or 264600 bytes.
std::optional<std::uint64_t> RecOptions::targetBytes() const {
    if (!seconds) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(framesFor(*seconds, rate)) * blockAlign();
}

// 0 stands for no cut by time.
std::uint64_t RecOptions::maxFileFrames() const {
    if (!maxFileTime) {
        return 0;
    }
    const double frames = framesFor(*maxFileTime, rate);
    // Beyond what any disk holds; the size limit cuts first there.
    constexpr double kMostFrames = 1e18;
    // The lower bound keeps a tiny duration, which framesFor() can round to 0, from reading as "no
    // cut". The upper bound must come before the cast, as a double beyond the integer's range has
    // no defined conversion.
    return static_cast<std::uint64_t>(std::clamp(frames, 1.0, kMostFrames));
}

// Help and version are looked for in a pass of their own, so they win over errors elsewhere:
// "--rate x --help" shows the help. The first of the two found decides.
RecArguments parseRecArguments(const QStringList& arguments) {
    RecArguments result;
    for (const QString& argument : arguments) {
        // What follows "--" is a file name, even when it reads "--help".
        if (argument == QLatin1String("--")) {
            break;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            result.action = RecArguments::Action::Help;
            return result;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-V")) {
            result.action = RecArguments::Action::Version;
            return result;
        }
    }
    try {
        // "--repair" counts only in front of "--"; in "-- --repair" it is the name of a file to
        // record into.
        if (const auto endOfOptions = arguments.indexOf(QLatin1String("--"));
            arguments.indexOf(QLatin1String("--repair")) >= 0 &&
            (endOfOptions < 0 || arguments.indexOf(QLatin1String("--repair")) < endOfOptions)) {
            // If this throws, the action is not yet set to Repair and the handler below makes it
            // an error.
            result.options.file = repairTarget(arguments);
            result.action = RecArguments::Action::Repair;
            return result;
        }
        // The options are returned as a whole, so a Failure on the way leaves the result's own
        // options as they were, not half filled.
        result.options = readOptions(arguments);
        result.action = RecArguments::Action::Record;
    } catch (const Failure& failure) {
        result.action = RecArguments::Action::Error;
        result.error = failure.text;
    }
    return result;
}

RecArguments parseRecArguments(const QList<QByteArray>& rawArguments) {
    QStringList arguments;
    for (qsizetype i = 0; i < rawArguments.size(); ++i) {
        const QByteArray& raw = rawArguments.at(i);
        QString text = QString::fromLocal8Bit(raw);
        // Decoding replaces bytes that are no valid text, so encoding the result again gives other
        // bytes than came in. In a UTF-8 locale a lone byte E9 turns into the replacement
        // character and comes back as EF BF BD. Going on would create a file under a name the user
        // did not give.
        if (text.toLocal8Bit() != raw) {
            RecArguments result;
            // Only the error text is set, so the action keeps its initial value, which therefore
            // has to stand for an error.
            result.error = QStringLiteral(
                               "argument %1 (\"%2\") is not valid UTF-8 text; a FILE name must be "
                               "written in the locale's encoding (UTF-8) so it can be created as given")
                               .arg(i + 1)
                               .arg(escapedBytes(raw));
            return result;
        }
        // Moved only after the comparison above, which still needed the text.
        arguments << std::move(text);
    }
    return parseRecArguments(arguments);
}

QString recUsage() {
    // The text repeats limits that are enforced elsewhere in the code, such as the device numbers,
    // the rate, the trigger levels, the block lengths and the refused suffixes; a change to one of
    // them has to be made here too. The line for -h must keep its exact beginning, as the level
    // options are inserted by searching for it.
    QString usage = QStringLiteral(
        "Usage: gainbird-rec [OPTION]... FILE.wav\n"
        "Records a sound card's input into the PCM WAV file FILE.wav;\n"
        "FILE \"-\" is standard output.\n"
        "\n"
        "  -d, --device N    wave input device N; -1 (the default) is the default\n"
        "                    device, 0..9 a device number\n"
        "  -b, --bits 8|16   bits per sample (default 16)\n"
        "  -c, --channels 1|2  mono or stereo (default 2)\n"
        "  -r, --rate HZ     frames per second, 1..65535 (default 44100)\n"
        "  --trigger LEVEL   start writing with the first block that holds a sample\n"
        "                    at or above LEVEL, 0..32768 (32768 is the largest level\n"
        "                    a 16-bit sample reaches). A 16-bit sample is compared as\n"
        "                    a signed number and only its upward swing counts (32768\n"
        "                    is met by the highest sample, 32767); an 8-bit sample is\n"
        "                    compared as its unsigned byte (silence is 128). Without\n"
        "                    it the recording starts at once.\n"
        "  --seconds S       stop when at least S seconds are written (S may be a\n"
        "                    fraction; 0 gives an empty file). The card delivers\n"
        "                    blocks of a tenth of a second (rate/10 frames, at least\n"
        "                    one; a hundredth with --alc auto), so the file holds S\n"
        "                    seconds rounded up to whole blocks: at most 0.1 s more.\n"
        "                    Without it the recording runs until SIGINT (Ctrl-C),\n"
        "                    SIGTERM or SIGHUP.\n"
        "  --max-file-time S\n"
        "                    finish the file after every S seconds of sound and go\n"
        "                    on in the next one, at a frame boundary, with no frame\n"
        "                    lost or doubled (arecord's option of the same name).\n"
        "                    The next files are named as at the size limit below.\n"
        "  --use-strftime    FILE holds strftime(3) fields, such as\n"
        "                    %Y-%m-%d_%H-%M-%S.wav: each file is named for the\n"
        "                    moment its first frame was captured (arecord's option\n"
        "                    of the same name).\n"
        "  --repair FILE     mend a WAV file whose recording was cut off (by any\n"
        "                    recorder): its chunks are walked, and only a cut-off\n"
        "                    last data chunk is mended, to the whole frames the file\n"
        "                    holds; a file whose sizes agree with its chunks is left\n"
        "                    as it is. Only a regular file of PCM WAV is touched;\n"
        "                    anything else is refused (status 1). Takes no other\n"
        "                    option.\n"
        "  -h, --help        show this text and leave\n"
        "  -V, --version     show the version and leave\n"
        "\n"
        "SIGINT, SIGTERM and SIGHUP end the recording as a session end does: the\n"
        "devices stop, the file is finished (its header describes every block\n"
        "written) and the program leaves with status 0 (3 when audio was lost).\n"
        "A summary (bytes and seconds written, and every file with its length) goes\n"
        "to standard error at the end. The live meter and every message go to\n"
        "standard error, never to standard output.\n"
        "\n"
        "A WAV file holds at most 4 GiB. Before a file would grow past that, it is\n"
        "finished and the recording goes on in the next file with the very next\n"
        "frame: take.wav, then take-2.wav, take-3.wav... before the suffix (or FILE\n"
        "filled in anew with --use-strftime). A name that exists already is never\n"
        "overwritten: the next free number is taken. A stream (standard output, a\n"
        "fifo) is never cut.\n"
        "\n"
        "Environment:\n"
        "  GAINBIRD_SOUND         the sound backend: \"pulse\" (PulseAudio or\n"
        "                         PipeWire's pulse server) or \"virtual\" (the\n"
        "                         built-in virtual sound card); unset, pulse when a\n"
        "                         server answers, else the virtual card\n"
        "  GAINBIRD_VIRTUAL_CARD  a JSON description of the virtual card\n"
        "                         (docs/virtual-card.md); without it the card has\n"
        "                         one stereo line input fed by a moving test signal\n"
        "  GAINBIRD_MAX_FILE_BYTES  cut the files at this size (45 to 4294967295\n"
        "                         bytes, header included) instead of at 4 GiB, to\n"
        "                         try the cut with small files\n"
        "\n"
        "The device is started before FILE is created, so a device that fails leaves\n"
        "an existing FILE as it was.\n"
        "While recording, the file's header is brought up to date every second: a\n"
        "recording cut off by a crash or SIGKILL is a valid WAV file that lacks at\n"
        "most its last second. FILE \"-\" (standard output, which must not be a\n"
        "terminal), a fifo or a device is streamed, with both size fields at their\n"
        "largest, \"up to the end\"; on a fifo the program waits for a reader first\n"
        "(SIGINT, SIGTERM or SIGHUP end the wait).\n"
        "gainbird-rec writes WAV only: a FILE named .mp3, .ogg, .opus, .flac, .m4a or\n"
        ".aac is refused.\n"
        "Audio the sound service lost because it could not be taken in time is\n"
        "reported on standard error (how much, and when), and so is a device that\n"
        "delivers nothing for 5 s.\n"
        "\n"
        "Exit status: 0 when the file is finished; 1 when the sound service, the\n"
        "device or the file failed (the reason goes to standard error); 2 for a\n"
        "malformed or out-of-range argument or a FILE name that is empty, not valid\n"
        "UTF-8 or another format's, or standard output on a terminal; 3 when the file\n"
        "is finished but audio was lost on the way to it.\n");
    // The level options join the list of options, before the help option.
    usage.insert(usage.indexOf(QLatin1String("  -h, --help")), levelUsage());
    return usage;
}

QString recVersion() {
    // Ends with a line feed, so the caller can print it as it is. The version text is read as
    // Latin-1.
    return QStringLiteral("gainbird-rec %1\n").arg(QLatin1String(GAINBIRD_VERSION));
}
