// gainbird-rec's level options (--alc, --meter, --control, --restore-volume, --quiet) as the command line reads
// them, and the live meter's line.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>

#include "recoptions.h"
#include "terminalmeter.h"

namespace {

// The list holds what follows the program name on a command line; the name itself is not part of
// it.
RecArguments parse(std::initializer_list<const char*> list) {
    QStringList arguments;
    for (const char* text : list) {
        arguments << QString::fromUtf8(text);
    }
    return parseRecArguments(arguments);
}

}  // namespace

TEST(LevelArguments, DefaultsAreNoLevelControlAndTheMeterOn) {
    const RecArguments parsed = parse({"take.wav"});
    // ASSERT leaves the test at once when the parse fails, so the options below are read only
    // after a successful one, and the parser's message shows up in the output.
    ASSERT_EQ(parsed.action, RecArguments::Action::Record) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options.level.alc, AlcMode::Off);
    EXPECT_FALSE(parsed.options.level.meter.has_value());
    EXPECT_FALSE(parsed.options.level.control.has_value());
    EXPECT_FALSE(parsed.options.level.restoreVolume);
    EXPECT_FALSE(parsed.options.level.quiet);
}

TEST(LevelArguments, AcceptedRequests) {
    const RecArguments parsed = parse(
        {"--alc", "updown", "--meter=2:1:3", "--control", "0:0:65534", "--restore-volume", "--quiet", "take.wav"});
    ASSERT_EQ(parsed.action, RecArguments::Action::Record) << parsed.error.toStdString();
    const LevelOptions& level = parsed.options.level;
    EXPECT_EQ(level.alc, AlcMode::UpDown);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ(level.meter, (MixerLineAddress{2, 1, 3}));
    // 65534 is accepted as a part of the address, while 65535 is refused in the test below.
    EXPECT_EQ(level.control, (MixerLineAddress{0, 0, 65534}));
    EXPECT_TRUE(level.restoreVolume);
    EXPECT_TRUE(level.quiet);
    EXPECT_EQ(parse({"--alc", "down", "take.wav"}).options.level.alc, AlcMode::DownOnly);
    // The last --alc wins, whichever of the two ways its value is written.
    EXPECT_EQ(parse({"--alc", "down", "--alc=off", "take.wav"}).options.level.alc, AlcMode::Off);
    // auto hears the recording every 10 ms, so the card delivers blocks of a hundredth of a second.
    const RecOptions automatic = parse({"--alc", "auto", "--rate", "44100", "take.wav"}).options;
    EXPECT_EQ(automatic.level.alc, AlcMode::Auto);
    EXPECT_EQ(automatic.blockFrames(), 441);
    EXPECT_EQ(parse({"--alc", "updown", "--rate", "44100", "take.wav"}).options.blockFrames(), 4410);
}

struct RefusedLevelArgument {
    // An initializer_list does not own its elements. Here the backing arrays live as long as the
    // local array of cases they initialise; copying a case into a container that outlives it would
    // leave the list dangling.
    std::initializer_list<const char*> arguments;
    const char* reason;
};

TEST(LevelArguments, RefusedRequestsNameTheFault) {
    // An option takes the next argument as its value even if it looks like a file name, hence the
    // complaint about t.wav. An address needs exactly three parts, without signs or spaces.
    const RefusedLevelArgument cases[] = {
        {{"--alc", "Down", "t.wav"}, "--alc must be off, down, updown or auto (is Down)"},
        {{"--alc", "t.wav"}, "--alc must be off, down, updown or auto (is t.wav)"},
        {{"--meter", "0:0", "t.wav"}, "--meter must be MIXER:DEST:SOURCE"},
        {{"--meter", "0:0:0:0", "t.wav"}, "--meter must be MIXER:DEST:SOURCE"},
        {{"--control", "0:65535:0", "t.wav"}, "--control must be MIXER:DEST:SOURCE"},
        {{"--control", "65536:0:0", "t.wav"}, "--control must be MIXER:DEST:SOURCE"},
        {{"--control", "0:-1:0", "t.wav"}, "--control must be MIXER:DEST:SOURCE"},
        {{"--control", "0: 1:0", "t.wav"}, "--control must be MIXER:DEST:SOURCE"},
        {{"--quiet=yes", "t.wav"}, "--quiet takes no value"},
        {{"--restore-volume=1", "t.wav"}, "--restore-volume takes no value"},
    };
    for (const RefusedLevelArgument& c : cases) {
        const RecArguments parsed = parse(c.arguments);
        EXPECT_EQ(parsed.action, RecArguments::Action::Error) << *c.arguments.begin();
        // Looks for the reason anywhere in the message, so text around it may change without
        // breaking the test.
        EXPECT_NE(parsed.error.toStdString().find(c.reason), std::string::npos)
            << parsed.error.toStdString() << " lacks " << c.reason;
    }
}

TEST(TerminalMeterLine, LabelsBarsRunsTimeBytesAndFreeSpace) {
    TerminalMeter::Reading reading;
    // 16384 of 32767 lights 8 of 16 segments; -32768 all 16.
    reading.left = 16384;
    reading.right = -32768;
    reading.runs = {12, 0};
    // 3723900 ms is 1 h, 2 min and 3.9 s; the line shows 1:02:03, so the fraction is dropped, not
    // rounded.
    reading.elapsed = std::chrono::milliseconds(3723900);
    // Sizes are shown in decimal units: 11534336 / 1000000 gives 11.5 MB.
    reading.bytesWritten = 11534336;
    reading.bytesFree = 45600000000;
    // This part is 56 characters long. The time adds 9 and the free space 14, which makes 79, so a
    // width of 79 just fits both, 78 loses the free space and 64 loses the time as well.
    const std::string levels = "L ########-------- clip 12   R ################ clip 0  ";
    EXPECT_EQ(TerminalMeter::line(reading, 200).toStdString(), levels + "  1:02:03  11.5 MB written  45.6 GB free");
    // An 80-column terminal (the meter keeps the last column free) leaves out the bytes written, a narrower one
    // the free space, then the time; no field is shown cut, until the levels themselves are.
    EXPECT_EQ(TerminalMeter::line(reading, 79).toStdString(), levels + "  1:02:03  45.6 GB free");
    EXPECT_EQ(TerminalMeter::line(reading, 78).toStdString(), levels + "  1:02:03");
    EXPECT_EQ(TerminalMeter::line(reading, 64).toStdString(), levels);
    EXPECT_EQ(TerminalMeter::line(reading, 20).toStdString(), "L ########-------- c");
}

TEST(TerminalMeterLine, SaysWhatItCannotShow) {
    // Nothing but the byte count is set, so the line shows what a default reading gives: no peaks,
    // zero runs, zero time and unknown free space.
    TerminalMeter::Reading reading;
    reading.bytesWritten = 999;
    EXPECT_EQ(TerminalMeter::line(reading, 200).toStdString(),
              "L (no peak meter)  clip 0    R (no peak meter)  clip 0    0:00:00  999 B written  free space unknown");
}
