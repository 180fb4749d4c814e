/*
 * Recognises the level options by name, checks their values and stores them in a LevelOptions. The
 * caller asks levelOptionKind first and then passes the name to setLevelFlag or setLevelValue,
 * which rely on that answer and do not check the name again. Mixer lines and modes can also be
 * turned back into the text form that the parser accepts. A new option needs a place in
 * levelOptionKind, in the matching setter and in the help text.
 */
#include "leveloptions.h"

#include <QStringList>
#include <charconv>
#include <string>

namespace {

// A mixer line's destination and source of 0xFFFF would name the mixer's own head record, not a line.
constexpr unsigned kHighestLineNumber = 0xFFFE;
constexpr unsigned kHighestMixer = 0xFFFF;

// Accepts digits only, from the first character to the last. With a highest of 65534, "7" gives 7,
// while "", "-1", "+1", " 7", "7x" and "65535" all give nothing.
std::optional<unsigned> wholeNumber(const QString& text, unsigned highest) {
    const std::string bytes = text.toStdString();
    unsigned value = 0;
    const char* end = bytes.data() + bytes.size();
    const auto [ptr, error] = std::from_chars(bytes.data(), end, value);
    // Each test catches a different case: no text, no leading digit or a number too big for
    // unsigned, characters left over after the number, and a number above the limit.
    if (bytes.empty() || error != std::errc() || ptr != end || value > highest) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Names are compared exactly, including case and the leading dashes. None tells the caller that
// the name belongs to something else.
LevelOptionKind levelOptionKind(const QString& name) {
    if (name == QLatin1String("--quiet") || name == QLatin1String("--restore-volume")) {
        return LevelOptionKind::Flag;
    }
    if (name == QLatin1String("--alc") || name == QLatin1String("--meter") || name == QLatin1String("--control")) {
        return LevelOptionKind::Value;
    }
    return LevelOptionKind::None;
}

// Any name other than --quiet counts as --restore-volume, so a further flag must get its own
// branch here.
void setLevelFlag(const QString& name, LevelOptions& options) {
    if (name == QLatin1String("--quiet")) {
        options.quiet = true;
    } else {
        options.restoreVolume = true;
    }
}

// An empty result means success, and a text is the error to show. A malformed value leaves the
// options untouched, and a repeated option replaces the earlier value.
std::optional<QString> setLevelValue(const QString& name, const QString& value, LevelOptions& options) {
    if (name == QLatin1String("--alc")) {
        if (value == QLatin1String("off")) {
            options.alc = AlcMode::Off;
        } else if (value == QLatin1String("down")) {
            options.alc = AlcMode::DownOnly;
        } else if (value == QLatin1String("updown")) {
            options.alc = AlcMode::UpDown;
        } else if (value == QLatin1String("auto")) {
            options.alc = AlcMode::Auto;
        } else {
            return QStringLiteral("--alc must be off, down, updown or auto (is %1)").arg(value);
        }
        return std::nullopt;
    }
    // Every name other than --alc is taken to want a mixer line; which of the two it is gets
    // decided only when the line is stored.
    const std::optional<MixerLineAddress> line = parseMixerLine(value);
    if (!line) {
        return QStringLiteral(
                   "%1 must be MIXER:DEST:SOURCE, three whole numbers as gainbird-info lists the lines "
                   "(MIXER 0..65535, DEST and SOURCE 0..65534; is %2)")
            .arg(name, value);
    }
    (name == QLatin1String("--meter") ? options.meter : options.control) = line;
    return std::nullopt;
}

std::optional<MixerLineAddress> parseMixerLine(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    // split keeps empty parts, so "0::1" passes this count and is refused by wholeNumber for its
    // empty middle, while "0:1" fails here.
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto mixer = wholeNumber(parts.at(0), kHighestMixer);
    const auto destination = wholeNumber(parts.at(1), kHighestLineNumber);
    const auto source = wholeNumber(parts.at(2), kHighestLineNumber);
    if (!mixer || !destination || !source) {
        return std::nullopt;
    }
    // The casts lose nothing, because both numbers were limited to 65534 above and fit a WORD.
    // "0:1:2" gives mixer 0, destination 1, source 2.
    return MixerLineAddress{*mixer, static_cast<WORD>(*destination), static_cast<WORD>(*source)};
}

// The reverse of parseMixerLine: its text, parsed again, gives the same address.
QString mixerLineText(const MixerLineAddress& line) {
    return QStringLiteral("%1:%2:%3").arg(line.mixer).arg(line.destination).arg(line.source);
}

// Returns the same words that setLevelValue accepts for --alc, so the two lists have to change
// together.
QString alcModeText(AlcMode mode) {
    switch (mode) {
        case AlcMode::Off:
            return QStringLiteral("off");
        case AlcMode::DownOnly:
            return QStringLiteral("down");
        case AlcMode::UpDown:
            return QStringLiteral("updown");
        case AlcMode::Auto:
            return QStringLiteral("auto");
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn when a new mode is not handled.
    return {};
}

// The figures are written out by hand: 25 ms, 5 s and 500 ms repeat kTick, kHold and kRaiseStep of
// LevelControl, so a change there has to be made here too. The line breaks and the indent are part
// of the text, which is printed as it stands.
QString levelUsage() {
    return QStringLiteral(
        "  --alc MODE        automatic level control: off (the default); down turns\n"
        "                    the level-control line's volume down whenever the input\n"
        "                    clips (by 10, 3 or 1 per cent, more the longer the\n"
        "                    clipped runs); updown also turns it up again by 300\n"
        "                    every 500 ms once no peak above 26000 was seen for 5 s;\n"
        "                    auto, unlike down and updown, reads every 10 ms of the\n"
        "                    recording itself and cuts at the first clipped samples\n"
        "                    in one step as far as the clipping asks, instead of by a\n"
        "                    few per cent per 25 ms tick. It raises the volume again\n"
        "                    only while somebody speaks (sound well above the noise\n"
        "                    floor), slowly, towards peaks 1.5 dB below full scale,\n"
        "                    never in pauses or on noise alone, where updown raises\n"
        "                    after any 5 s without a high peak. Every change is\n"
        "                    printed as one line on standard error.\n"
        "  --meter MIXER:DEST:SOURCE\n"
        "                    the peak meter to watch (a line as gainbird-info lists\n"
        "                    it, line DEST/SOURCE of mixer MIXER); default the\n"
        "                    recorded device's own line\n"
        "  --control MIXER:DEST:SOURCE\n"
        "                    the line whose volume the level control turns; default\n"
        "                    the recorded device's own line\n"
        "  --restore-volume  put the level-control line's volume and mute back as\n"
        "                    they were when the recording ends, however it ends\n"
        "  -q, --quiet       no live meter (without it, when standard error is a\n"
        "                    terminal, a line there shows the peak level and the\n"
        "                    longest clipped run of the last block per channel, the\n"
        "                    time, the bytes written and the free space left, a few\n"
        "                    times a second)\n");
}
