// gainbird-info: lists what Gainbird sees of the sound service: the wave devices with their capabilities, the
// mixers with their lines and controls (gainbird-info --help).
//
// Exit status: 0 with the report on stdout, 1 when no sound service could be made, 2 for a bad argument.
#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>

#include "Audio.h"
#include "deviceinventory.h"
#include "soundbackend.h"

namespace {

// Ends with its own line break, because fputs adds none.
const char* const kUsage =
    "Usage: gainbird-info [--json]\n"
    "Lists what Gainbird sees of the sound service: for wave devices 0, 1, 2, ... the product name and the\n"
    "capability text (formats, output volume control, duplex ability), then for mixers 0, 1, 2, ... the\n"
    "product name and the destinations with their sources, then each mixer's lines with their volume, mute\n"
    "and peak-meter controls.\n"
    "\n"
    "  --json   print the same as one JSON object\n"
    "  --help   print this text\n"
    "\n"
    "The sound service is chosen as in Gainbird: GAINBIRD_SOUND=pulse forces PulseAudio (or PipeWire's pulse\n"
    "server), GAINBIRD_SOUND=virtual the built-in virtual sound card, whose devices GAINBIRD_VIRTUAL_CARD may\n"
    "describe in a JSON file; unset, pulse is used when a server answers, else the virtual card.\n";

}  // namespace

// The arguments are all checked before a sound service is made, so a wrong one fails without
// touching any device.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    bool json = false;
    // Arguments are judged from left to right and the first decisive one wins: "--help --bad"
    // prints the help and returns 0, "--bad --help" returns 2.
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--json")) {
            json = true;
        } else if (argument == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "gainbird-info: unknown argument '%s'\nTry 'gainbird-info --help'.\n",
                         qPrintable(argument));
            return 2;
        }
    }
    QString error;
    QString notice;
    // Declared before the TAudio that refers to it, so it is destroyed after it; swapping the two
    // would leave the component with a dead service.
    const std::unique_ptr<SoundService> sound = createSoundService(&error, &notice);
    if (!sound) {
        std::fprintf(stderr, "gainbird-info: %s\n", qPrintable(error));
        return 1;
    }
    if (!notice.isEmpty()) {
        // Goes to standard error so that standard output holds nothing but the report and --json
        // can be piped into a parser.
        std::fprintf(stderr, "gainbird-info: %s\n", qPrintable(notice));
    }
    TAudio audio(nullptr, *sound);
    const DeviceInventory inventory = takeInventory(audio);
    if (json) {
        // fputs rather than printf, since a per cent sign in a device name would be read as a
        // format. The byte array behind constData lives until the end of this statement, which is
        // long enough for the call.
        std::fputs(QJsonDocument(inventoryJson(inventory)).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        std::fputs(qPrintable(inventoryText(inventory)), stdout);
    }
    return 0;
}
