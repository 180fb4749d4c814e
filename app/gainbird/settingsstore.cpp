/*
 * Moves the options record between memory and the registry key, one value after another in chains
 * of && that end at the first failure. The BPS, channel and sample rate fields travel as raw
 * bytes, the others as integers, strings or booleans. Reading does not judge what it finds, so a
 * caller has to pass the record to validOptions before using it. Each function that touches the
 * registry opens the key itself and closes it again before returning, unless a read finds no key
 * to open.
 */
#include "settingsstore.h"

#include <array>

#include "registry.h"

namespace {

const QString kAlcAutoValue = QStringLiteral("ALCAuto");

// Reads a one-byte enumeration stored as binary data: a missing value leaves it as it is.
template <typename Enum>
bool readByte(TRegistry& registry, const QString& name, Enum& field) {
    auto byte = static_cast<quint8>(field);
    if (!registry.ReadBinaryData(name, &byte, 1)) {
        return false;
    }
    // The cast takes any byte, so a stored 7 gets into the field; validOptions turns it down later
    // with its < 2 test.
    field = static_cast<Enum>(byte);
    return true;
}

// The sample rate is two bytes of binary data, low byte first; a missing value leaves it, a one-byte value
// replaces the low byte only.
bool readSampleRate(TRegistry& registry, quint16& samplerate) {
    // Split by shifts, so the stored order does not depend on the machine: 44100 is 0xAC44 and
    // becomes 0x44, 0xAC. Starting from the present value is what keeps the high byte when only
    // one byte is stored.
    std::array<quint8, 2> bytes{static_cast<quint8>(samplerate & 0xFF), static_cast<quint8>(samplerate >> 8)};
    if (!registry.ReadBinaryData(QStringLiteral("samplerate"), bytes.data(), 2)) {
        return false;
    }
    samplerate = static_cast<quint16>(bytes[0] | (bytes[1] << 8));
    return true;
}

bool readAll(TRegistry& registry, Toptionsrec& options) {
    return registry.ReadInteger(QStringLiteral("Meter"), options.Meter) &&
           registry.ReadInteger(QStringLiteral("Volume"), options.Volume) &&
           registry.ReadString(QStringLiteral("Filename"), options.Filename) &&
           registry.ReadInteger(QStringLiteral("Audiodevice"), options.Audiodevice) &&
           registry.ReadInteger(QStringLiteral("Triggerlevel"), options.Triggerlevel) &&
           registry.ReadBool(QStringLiteral("Trigger"), options.Trigger) &&
           registry.ReadInteger(QStringLiteral("ALCMode"), options.ALCMode) &&
           registry.ReadInteger(QStringLiteral("Levelmode"), options.Levelmode) &&
           readByte(registry, QStringLiteral("BPS"), options.BPS) &&
           readByte(registry, QStringLiteral("Channels"), options.Channels) &&
           readSampleRate(registry, options.samplerate);
}

bool writeAll(TRegistry& registry, const Toptionsrec& options) {
    const auto bps = static_cast<quint8>(options.BPS);
    const auto channels = static_cast<quint8>(options.Channels);
    const std::array<quint8, 2> rate{static_cast<quint8>(options.samplerate & 0xFF),
                                     static_cast<quint8>(options.samplerate >> 8)};
    return registry.WriteInteger(QStringLiteral("Meter"), options.Meter) &&
           registry.WriteInteger(QStringLiteral("Volume"), options.Volume) &&
           registry.WriteString(QStringLiteral("Filename"), options.Filename) &&
           registry.WriteInteger(QStringLiteral("Audiodevice"), options.Audiodevice) &&
           registry.WriteInteger(QStringLiteral("Triggerlevel"), options.Triggerlevel) &&
           registry.WriteBool(QStringLiteral("Trigger"), options.Trigger) &&
           registry.WriteInteger(QStringLiteral("ALCMode"), options.ALCMode) &&
           registry.WriteInteger(QStringLiteral("Levelmode"), options.Levelmode) &&
           registry.WriteBinaryData(QStringLiteral("BPS"), &bps, 1) &&
           registry.WriteBinaryData(QStringLiteral("Channels"), &channels, 1) &&
           registry.WriteBinaryData(QStringLiteral("samplerate"), rate.data(), 2);
}

}  // namespace

bool readOptions(TRegistry& registry, Toptionsrec& options) {
    if (!registry.OpenKey(kOptionsKey, false)) {
        return false;
    }
    const bool read = readAll(registry, options);
    // Closed after a failed read too, so the registry object is free for the next OpenKey.
    registry.CloseKey();
    return read;
}

// With three meters index 2 passes and 3 fails; with none the limit is -1, so even index 0 fails.
// A default-built record is refused as well, since its sample rate and both modes are 0.
bool validOptions(const Toptionsrec& options, const ListSizes& lists) {
    // Signed comparisons without a lower bound: -1 (a list without selection) passes, also for an empty list.
    return options.Meter <= lists.meters - 1 && options.Volume <= lists.levelControls - 1 &&
           options.Audiodevice <= lists.devices - 1 && options.Triggerlevel <= 1000 &&
           static_cast<quint8>(options.BPS) < 2 && static_cast<quint8>(options.Channels) < 2 && options.ALCMode >= 1 &&
           options.ALCMode <= 3 && options.Levelmode >= 1 && options.Levelmode <= 2 && options.samplerate >= 8000 &&
           options.samplerate <= 44100;
}

bool writeOptions(TRegistry& registry, const Toptionsrec& options, QString* error, bool alcAuto) {
    // A key that cannot be opened or made fails the first write, which then names "Meter".
    static_cast<void>(registry.OpenKey(kOptionsKey, true));
    // ALCAuto comes last and is tried only once the eleven values are in.
    const bool put = writeAll(registry, options) && registry.WriteBool(kAlcAutoValue, alcAuto);
    if (!put) {
        *error = registry.ErrorText();
    }
    // Closing the key writes the file, once for the whole set.
    const bool written = registry.CloseKey();
    // The close error is reported only when every value went in; otherwise it would replace the
    // text that names the value that failed.
    if (put && !written) {
        *error = registry.ErrorText();
    }
    return put && written;
}

// Does not depend on readOptions having run or succeeded, as it opens the key on its own.
bool readAlcAuto(TRegistry& registry) {
    if (!registry.OpenKey(kOptionsKey, false)) {
        return false;
    }
    qint32 value = 0;
    const bool read = registry.ReadInteger(kAlcAutoValue, value);
    registry.CloseKey();
    return read && value == 1;
}
