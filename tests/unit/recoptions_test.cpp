// gainbird-rec's command line: accepted requests, refused ones with the reason named, and the sizes the
// recording is measured in.
#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "recoptions.h"

namespace {

// Builds the argument list as the parser expects it, without the program name in front.
QStringList args(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* text : list) {
        result << QString::fromUtf8(text);
    }
    return result;
}

// One accepted command line with the values expected from it. Options a line leaves out are listed
// with their defaults: device -1, 16 bits, stereo and 44100 Hz.
struct Good {
    QStringList arguments;
    int device;
    TBPS bits;
    TChannels channels;
    WORD rate;
    // An empty optional means that the option was not given, which differs from a given 0:
    // --trigger 0 must come back as 0 and --seconds=0 as 0.0.
    std::optional<WORD> trigger;
    std::optional<double> seconds;
    const char* file;
};

struct Bad {
    QStringList arguments;
    const char* reason;  // a part of the message
};

}  // namespace

TEST(RecArguments, AcceptedRequests) {
    const std::vector<Good> cases = {
        {args({"out.wav"}), -1, TBPS::_16, TChannels::Stereo, 44100, std::nullopt, std::nullopt, "out.wav"},
        {args({"--device", "3", "--bits", "8", "--channels", "1", "--rate", "8000", "--trigger", "200", "--seconds",
               "2.5", "a.wav"}),
         3, TBPS::_8, TChannels::Mono, 8000, 200, 2.5, "a.wav"},
        // Values after "=", options after the file, a later option overriding an earlier one.
        {args({"x.wav", "--rate=22050", "--seconds=0", "--bits", "8", "--bits=16"}), -1, TBPS::_16, TChannels::Stereo,
         22050, std::nullopt, 0.0, "x.wav"},
        // A value that begins with "-" is still the option's value; after "--" everything is a file.
        {args({"--device", "-1", "--rate", "1", "--", "-odd.wav"}), -1, TBPS::_16, TChannels::Stereo, 1, std::nullopt,
         std::nullopt, "-odd.wav"},
        {args({"--", "--help"}), -1, TBPS::_16, TChannels::Stereo, 44100, std::nullopt, std::nullopt, "--help"},
        // The short forms, with the value as the next argument or joined to the option.
        {args({"-d", "3", "-b", "8", "-c", "1", "-r", "8000", "a.wav"}), 3, TBPS::_8, TChannels::Mono, 8000,
         std::nullopt, std::nullopt, "a.wav"},
        {args({"-d-1", "-b16", "-c2", "-r22050", "a.wav"}), -1, TBPS::_16, TChannels::Stereo, 22050, std::nullopt,
         std::nullopt, "a.wav"},
        {args({"--rate", "8000", "-r", "11025", "a.wav"}), -1, TBPS::_16, TChannels::Stereo, 11025, std::nullopt,
         std::nullopt, "a.wav"},
        // "-" is standard output; a name that merely ends in "wav" in capitals is fine.
        {args({"--seconds", "1", "-"}), -1, TBPS::_16, TChannels::Stereo, 44100, std::nullopt, 1.0, "-"},
        {args({"TAKE.WAV"}), -1, TBPS::_16, TChannels::Stereo, 44100, std::nullopt, std::nullopt, "TAKE.WAV"},
        // The edges of each range: 32768 is the largest level a 16-bit sample reaches.
        {args({"--device", "9", "--rate", "65535", "--trigger", "32768", "f.wav"}), 9, TBPS::_16, TChannels::Stereo,
         65535, 32768, std::nullopt, "f.wav"},
        {args({"--trigger", "0", "--device", "0", "f.wav"}), 0, TBPS::_16, TChannels::Stereo, 44100, 0, std::nullopt,
         "f.wav"},
        // Longer than one WAV file holds: the take goes on in further files. 30000 s of 16-bit stereo at
        // 44.1 kHz is 5.3 GB.
        {args({"--seconds", "30000", "a.wav"}), -1, TBPS::_16, TChannels::Stereo, 44100, std::nullopt, 30000.0,
         "a.wav"},
    };
    for (const Good& c : cases) {
        // Adds the command line to the message of any check that fails in this round, since the
        // checks below are the same for each case.
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const RecArguments parsed = parseRecArguments(c.arguments);
        // A refused line ends the whole test here, so the cases after it are not run until it is
        // mended.
        ASSERT_EQ(parsed.action, RecArguments::Action::Record) << parsed.error.toStdString();
        EXPECT_EQ(parsed.options.device, c.device);
        EXPECT_EQ(parsed.options.bits, c.bits);
        EXPECT_EQ(parsed.options.channels, c.channels);
        EXPECT_EQ(parsed.options.rate, c.rate);
        EXPECT_EQ(parsed.options.trigger, c.trigger);
        // Exact comparison of doubles works because 2.5, 0, 1 and 30000 have exact binary forms. A
        // value such as 0.1 would match only if the parser rounds it as the compiler does.
        EXPECT_EQ(parsed.options.seconds, c.seconds);
        EXPECT_EQ(parsed.options.file.toStdString(), c.file);
    }
}

TEST(RecArguments, RefusedRequestsNameTheFault) {
    // The messages tell malformed values from values out of range. 70000 is a number, so the range
    // is named, whereas twenty nines do not fit an integer and count as no whole number. Likewise
    // 1e999 is refused as not finite, but abc as not a number. At the default 176400 bytes a
    // second, 1e14 seconds come to 1.764e19 bytes, beyond the signed 64-bit maximum of about
    // 9.22e18.
    const std::vector<Bad> cases = {
        {args({}), "no output FILE"},
        {args({"--rate", "8000"}), "no output FILE"},
        {args({"a.wav", "b.wav"}), "one output FILE expected, got 2"},
        {args({""}), "the output FILE name is empty"},
        {args({"--seconds", "1", "--", ""}), "the output FILE name is empty"},
        {args({"--loud", "a.wav"}), "unknown option --loud"},
        {args({"-x", "a.wav"}), "unknown option -x"},
        {args({"a.wav", "--rate"}), "--rate needs a value"},
        {args({"--rate", "fast", "a.wav"}), "\"fast\" is not a whole number"},
        {args({"--rate", "8000.0", "a.wav"}), "is not a whole number"},
        {args({"--rate", " 8000", "a.wav"}), "is not a whole number"},
        {args({"--rate", "+8000", "a.wav"}), "is not a whole number"},
        {args({"--rate=", "a.wav"}), "is not a whole number"},
        {args({"--rate", "70000", "a.wav"}), "--rate must be from 1 to 65535"},
        {args({"--rate", "0", "a.wav"}), "--rate must be from 1 to 65535"},
        {args({"--rate", "99999999999999999999", "a.wav"}), "is not a whole number"},
        {args({"--bits", "12", "a.wav"}), "--bits must be 8 or 16 (is 12)"},
        {args({"--bits", "24", "a.wav"}), "--bits must be 8 or 16 (is 24)"},
        {args({"--channels", "3", "a.wav"}), "--channels must be 1 or 2"},
        {args({"--channels", "0", "a.wav"}), "--channels must be 1 or 2"},
        {args({"--seconds", "-1", "a.wav"}), "--seconds must be a finite number of seconds, 0 or more"},
        {args({"--seconds", "-0.001", "a.wav"}), "0 or more"},
        {args({"--seconds", "inf", "a.wav"}), "finite"},
        {args({"--seconds", "nan", "a.wav"}), "finite"},
        {args({"--seconds", "1e999", "a.wav"}), "finite"},
        {args({"--seconds", "abc", "a.wav"}), "\"abc\" is not a number"},
        {args({"--seconds", "1s", "a.wav"}), "is not a number"},
        {args({"--trigger", "32769", "a.wav"}), "--trigger must be from 0 to 32768"},
        {args({"--trigger", "65535", "a.wav"}), "--trigger must be from 0 to 32768"},
        {args({"--trigger", "-1", "a.wav"}), "--trigger must be from 0 to 32768"},
        // A short option is named as it was given.
        {args({"-r", "70000", "a.wav"}), "-r must be from 1 to 65535 Hz"},
        {args({"-b12", "a.wav"}), "-b must be 8 or 16 (is 12)"},
        {args({"-c", "3", "a.wav"}), "-c must be 1 or 2"},
        {args({"-d", "x", "a.wav"}), "-d: \"x\" is not a whole number"},
        {args({"a.wav", "-r"}), "-r needs a value"},
        {args({"-qx", "a.wav"}), "unknown option -qx"},
        {args({"-R", "8000", "a.wav"}), "unknown option -R"},
        // Names of other audio formats, whatever their case: the program writes WAV only.
        {args({"take.mp3"}), "gainbird-rec writes WAV (PCM) only, not .mp3"},
        {args({"take.OGG"}), "writes WAV (PCM) only, not .ogg"},
        {args({"take.Opus"}), "writes WAV (PCM) only, not .opus"},
        {args({"dir/take.flac"}), "writes WAV (PCM) only, not .flac"},
        {args({"take.m4a"}), "writes WAV (PCM) only, not .m4a"},
        {args({"take.wav.aac"}), "writes WAV (PCM) only, not .aac"},
        {args({"--device", "-2", "a.wav"}), "--device must be -1"},
        {args({"--device", "10", "a.wav"}), "--device must be -1"},
        // More bytes than a 64-bit count holds.
        {args({"--seconds", "1e300", "a.wav"}), "longer than gainbird-rec can count"},
        {args({"--seconds", "1e14", "a.wav"}), "longer than gainbird-rec can count"},
        {args({"--max-file-time", "0", "a.wav"}), "--max-file-time must be more than 0 seconds (is 0)"},
        {args({"--max-file-time", "-5", "a.wav"}), "--max-file-time must be a finite number of seconds"},
        {args({"--max-file-time", "x", "a.wav"}), "--max-file-time: \"x\" is not a number"},
        {args({"--use-strftime=yes", "a.wav"}), "--use-strftime takes no value"},
        // Standard output is one stream: nothing to cut or to name.
        {args({"--max-file-time", "60", "-"}), "--max-file-time names files; standard output is one stream"},
        {args({"--use-strftime", "-"}), "--use-strftime names files; standard output is one stream"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const RecArguments parsed = parseRecArguments(c.arguments);
        EXPECT_EQ(parsed.action, RecArguments::Action::Error);
        // The reason is a fragment, so a case can check just the part that matters to it, such as
        // "finite".
        EXPECT_NE(parsed.error.toStdString().find(c.reason), std::string::npos) << parsed.error.toStdString();
    }
}

// Bytes that are no UTF-8 would be decoded to U+FFFD and create a file of another name: refused, with the
// argument shown byte for byte. Valid UTF-8 names pass unchanged.
TEST(RecArguments, FileNameBytesMustBeValidText) {
    // The explicit QList<QByteArray> selects the overload that gets raw bytes; a QStringList would
    // already hold decoded text, and the bad byte would be lost. The dot after \xFF ends the hex
    // escape, which would otherwise swallow following hex digits.
    const RecArguments refused = parseRecArguments(QList<QByteArray>{"--seconds", "1", "k\xFF.wav"});
    EXPECT_EQ(refused.action, RecArguments::Action::Error);
    // Arguments are counted from 1, so the name behind --seconds and its value is number 3. The
    // doubled backslash makes the test expect the four characters \xFF in the message, not the
    // byte.
    EXPECT_TRUE(refused.error.contains(QLatin1String("argument 3 (\"k\\xFF.wav\") is not valid UTF-8")))
        << refused.error.toStdString();

    // The bytes C3 A4 are the UTF-8 form of one letter, a with two dots.
    const RecArguments accepted = parseRecArguments(QList<QByteArray>{"Aufnahme-\xC3\xA4.wav"});
    ASSERT_EQ(accepted.action, RecArguments::Action::Record) << accepted.error.toStdString();
    // Encoding the name again and comparing bytes shows that the trip through QString changed
    // nothing.
    EXPECT_EQ(accepted.options.file.toUtf8(), QByteArray("Aufnahme-\xC3\xA4.wav"));
}

TEST(RecArguments, RepairTakesOneFileAndNothingElse) {
    // The option may stand before or behind the file, and the "--" that ends the options is
    // allowed between them.
    for (const QStringList& arguments :
         {args({"--repair", "cut.wav"}), args({"cut.wav", "--repair"}), args({"--repair", "--", "cut.wav"})}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const RecArguments parsed = parseRecArguments(arguments);
        ASSERT_EQ(parsed.action, RecArguments::Action::Repair) << parsed.error.toStdString();
        EXPECT_EQ(parsed.options.file, QStringLiteral("cut.wav"));
    }
    // No file, two files, and one file with an option that is valid for recording get the same
    // message: --repair combines with no recording option here.
    for (const QStringList& arguments :
         {args({"--repair"}), args({"--repair", "a.wav", "b.wav"}), args({"--repair", "--rate", "8000", "a.wav"})}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const RecArguments parsed = parseRecArguments(arguments);
        EXPECT_EQ(parsed.action, RecArguments::Action::Error);
        EXPECT_TRUE(parsed.error.contains(QLatin1String("--repair takes one FILE"))) << parsed.error.toStdString();
    }
}

TEST(RecArguments, QuietHasAShortForm) {
    const RecArguments parsed = parseRecArguments(args({"-q", "a.wav"}));
    ASSERT_EQ(parsed.action, RecArguments::Action::Record) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.options.level.quiet);
    // Without -q the flag stays off, so the check above cannot pass on a default of true.
    EXPECT_FALSE(parseRecArguments(args({"a.wav"})).options.level.quiet);
}

TEST(RecArguments, VersionIsTheProjectsVersion) {
    // A request for the version is answered even when the rest of the line would be refused:
    // --rate bad alone is an error, yet the action is Version.
    for (const QStringList& arguments :
         {args({"--version"}), args({"-V"}), args({"a.wav", "-V"}), args({"--rate", "bad", "--version"})}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(parseRecArguments(arguments).action, RecArguments::Action::Version);
    }
    // Behind "--" the same text is a file name, so the line is a request to record into a file
    // called -V.
    EXPECT_EQ(parseRecArguments(args({"--", "-V"})).action, RecArguments::Action::Record);
    // The macro expands to a string literal that the build supplies. The text ends in a newline,
    // so a caller can print it as it is.
    EXPECT_EQ(recVersion().toStdString(), std::string("gainbird-rec ") + GAINBIRD_PROJECT_VERSION + "\n");
}

// FILE "-" is standard output, named so in messages; the recorder reads its trigger level as a signed 16-bit
// number, so the largest level reaches it as the highest sample there is.
TEST(RecOptions, StandardOutputAndTheTriggerLevelTheRecorderReads) {
    RecOptions options;
    options.file = QStringLiteral("-");
    EXPECT_TRUE(options.toStandardOutput());
    EXPECT_EQ(options.outputName(), QStringLiteral("standard output"));
    // The path ./- reaches a real file called "-" in the current directory: only the bare dash
    // stands for standard output.
    options.file = QStringLiteral("./-");
    EXPECT_FALSE(options.toStandardOutput());
    EXPECT_EQ(options.outputName(), QStringLiteral("./-"));

    // No trigger has been set up to here, and the level then reads as 0. This check has to come
    // before the loop, which sets one.
    EXPECT_EQ(options.recorderTrigLevel(), 0);
    // 32768 does not fit a signed 16-bit number, whose highest value is 32767, so it is lowered by
    // one; as a plain bit pattern it would read as -32768. The first pair names its type and the
    // other two take it over.
    for (const auto& [level, read] : {std::pair<WORD, WORD>{1000, 1000}, {32767, 32767}, {32768, 32767}}) {
        options.trigger = level;
        EXPECT_EQ(options.recorderTrigLevel(), read) << level;
    }
}

TEST(RecArguments, HelpWinsAnywhereBeforeTheEndOfOptions) {
    // Help is found even behind a bad value and in front of surplus files, both of which would be
    // errors by themselves.
    for (const QStringList& arguments :
         {args({"--help"}), args({"a.wav", "-h"}), args({"--rate", "bad", "--help", "x", "y"})}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(parseRecArguments(arguments).action, RecArguments::Action::Help);
    }
    const QString usage = recUsage();
    // These fragments must appear literally in the help text, so renaming an option or rewording
    // one of these passages means changing this list too.
    for (const char* part :
         {"-d, --device", "-b, --bits", "-c, --channels", "-r, --rate", "-q, --quiet", "-V, --version", "--trigger",
          "0..32768", "--seconds", "FILE \"-\" is standard output", ".mp3", "GAINBIRD_SOUND", "GAINBIRD_VIRTUAL_CARD",
          "SIGTERM", "--max-file-time", "--use-strftime", "arecord", "take-2.wav"}) {
        EXPECT_TRUE(usage.contains(QLatin1String(part))) << part;
    }
    // A standard terminal is 80 columns wide; no line of the help wraps there.
    for (const QString& line : usage.split(QLatin1Char('\n'))) {
        // The size counts UTF-16 units, which equals the columns on a terminal as long as the help
        // sticks to plain characters.
        EXPECT_LE(line.size(), 80) << line.toStdString();
    }
}

TEST(RecOptions, MaxFileTimeIsWholeFramesAndUseStrftimeAFlag) {
    struct Case {
        QStringList arguments;
        std::uint64_t frames;
    };
    // Without the option the frame count is 0. Given times are rounded to whole frames: 0.1 x
    // 44100 = 4410, and 0.5 x 3 = 1.5 becomes 2. 1e-9 x 44100 is far below half a frame but still
    // yields 1, because 0 would look the same as no option at all.
    const std::vector<Case> cases = {
        {args({"a.wav"}), 0},
        {args({"--max-file-time", "3600", "a.wav"}), 3600ull * 44100},
        {args({"--max-file-time=0.1", "a.wav"}), 4410},
        {args({"--max-file-time", "0.5", "--rate", "3", "a.wav"}), 2},
        {args({"--max-file-time", "1e-9", "a.wav"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const RecArguments parsed = parseRecArguments(c.arguments);
        ASSERT_EQ(parsed.action, RecArguments::Action::Record) << parsed.error.toStdString();
        EXPECT_EQ(parsed.options.maxFileFrames(), c.frames);
        // A file time alone must not switch on the expansion of time patterns in the name.
        EXPECT_FALSE(parsed.options.useStrftime);
    }
    const RecArguments strftime = parseRecArguments(args({"--use-strftime", "%Y-%m-%d_%H-%M-%S.wav"}));
    ASSERT_EQ(strftime.action, RecArguments::Action::Record) << strftime.error.toStdString();
    EXPECT_TRUE(strftime.options.useStrftime);
    // The parser hands the pattern on unexpanded; the percent fields are still in the file name
    // here.
    EXPECT_EQ(strftime.options.file, QStringLiteral("%Y-%m-%d_%H-%M-%S.wav"));
}

TEST(RecOptions, BlocksAreATenthOfASecondAndTheTargetIsWholeFrames) {
    struct Case {
        WORD rate;
        TBPS bits;
        TChannels channels;
        std::optional<double> seconds;
        WORD blockFrames;
        // An empty optional stands for a recording without a set length, a 0 for one of no length.
        std::optional<std::uint64_t> targetBytes;
    };
    // A block is rate / 10, cut to a whole number and at least 1: 65535 gives 6553, and 3 gives 0,
    // raised to 1. The target is rounded frames times the frame size: one second at 9 Hz in 8-bit
    // stereo is 9 x 2 = 18 bytes.
    const std::vector<Case> cases = {
        {44100, TBPS::_16, TChannels::Stereo, 1.0, 4410, 176400},
        // 0.1 x 44100 is a hair above 4410 in binary; still 4410 frames.
        {44100, TBPS::_16, TChannels::Stereo, 0.1, 4410, 17640},
        {22050, TBPS::_8, TChannels::Mono, 0.5, 2205, 11025},
        {8000, TBPS::_16, TChannels::Mono, 0.0, 800, 0},
        // 1.5 frames round up to 2; below 10 Hz a block is still one frame.
        {3, TBPS::_8, TChannels::Mono, 0.5, 1, 2},
        {9, TBPS::_8, TChannels::Stereo, 1.0, 1, 18},
        {65535, TBPS::_16, TChannels::Stereo, std::nullopt, 6553, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The fields are set directly, without the parser, and on a fresh object for each case so
        // that no length carries over from the one before.
        RecOptions options;
        options.rate = c.rate;
        options.bits = c.bits;
        options.channels = c.channels;
        options.seconds = c.seconds;
        EXPECT_EQ(options.blockFrames(), c.blockFrames);
        // Compares optionals, so the case without seconds passes only if no target is reported.
        EXPECT_EQ(options.targetBytes(), c.targetBytes);
    }
}
