// The virtual card's description: the built-in default and the JSON form (docs/virtual-card.md).
//
// Reading is strict: an unknown field, a value of the wrong type or out of range, or a WAV file that cannot be
// read fails the whole description, with a message naming the field ("inputs[1].signal.kind") and, when read
// from a file, the file. A typo in a test's card then stops the test at once instead of silently giving a
// card that differs from what the test meant.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <cmath>
#include <initializer_list>
#include <span>
#include <utility>

#include "boundedfile.h"
#include "virtualcarddescription.h"
#include "virtualmixerstate.h"
#include "virtualsignal.h"

namespace {

// Shared by the default card's input and output, so the two halves of wave device 0 show the same
// name.
constexpr const char* kDefaultCardName = "Gainbird Virtual Line In";
// A description larger than this is refused (a sample array of a million values takes about 7 MB).
constexpr std::int64_t kMaxDescriptionBytes = 16 * 1024 * 1024;
constexpr const char* kDefaultMixerName = "Gainbird Virtual Mixer";

// Thrown inside this file only, to leave the nested readers at the first fault; fromJson turns it into
// the error text.
struct JsonFault {
    // The complete message without the file prefix. The readers build it with the field path
    // already in front, and parse adds the prefix.
    QString text;
};

// Must stay [[noreturn]]: value-returning functions such as signalKind and volumeMode end with
// this call and have no return statement after it.
[[noreturn]] void fault(const QString& field, const QString& why) {
    throw JsonFault{field + QStringLiteral(": ") + why};
}

// Gives the type with its article, ready to follow "not" in a message such as "must be a string,
// not a number".
QString typeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("a boolean");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("nothing");
}

// Each reader calls this before it reads any field of its object, so a misspelt name is reported
// ahead of a bad value. The comparison is case-sensitive: "Name" is unknown where "name" is known.
// When a reader accepts a new field, the name has to be added to its list here too, or the field
// is refused before it is read.
void checkKeys(const QJsonObject& object, const QString& field, std::initializer_list<const char*> known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool found = false;
        for (const char* name : known) {
            found = found || it.key() == QLatin1String(name);
        }
        if (!found) {
            QStringList names;
            for (const char* name : known) {
                names << QString::fromLatin1(name);
            }
            // At the top level the path is empty and the key stands alone, giving "input" rather
            // than ".input".
            const QString where = field.isEmpty() ? it.key() : field + QLatin1Char('.') + it.key();
            fault(where, QStringLiteral("unknown field (known here: %1)").arg(names.join(QStringLiteral(", "))));
        }
    }
}

// Builds the dotted path used in messages: "inputs[1].signal" and "kind" give
// "inputs[1].signal.kind". An empty parent means the top-level object and adds no dot.
QString joinField(const QString& parent, const char* name) {
    return parent.isEmpty() ? QString::fromLatin1(name) : parent + QLatin1Char('.') + QLatin1String(name);
}

// The caller passes the full path of the value itself, not its parent, because the value may be an
// array element such as "outputs[2]" that has no name of its own.
QJsonObject objectAt(const QJsonValue& value, const QString& field) {
    if (!value.isObject()) {
        fault(field, QStringLiteral("must be an object, not %1").arg(typeName(value)));
    }
    return value.toObject();
}

// An absent field gives nullopt and leaves the decision to the caller. An explicit null is not
// absent: it has the type Null, so it fails the array test. An empty array comes back as a
// present, empty value. The other optional readers treat absence and null in the same way.
std::optional<QJsonArray> arrayField(const QJsonObject& object, const QString& parent, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (!value.isArray()) {
        fault(joinField(parent, name), QStringLiteral("must be an array, not %1").arg(typeName(value)));
    }
    return value.toArray();
}

std::optional<QString> stringField(const QJsonObject& object, const QString& parent, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        fault(joinField(parent, name), QStringLiteral("must be a string, not %1").arg(typeName(value)));
    }
    return value.toString();
}

// The two limits differ only at zero, which NotNegative accepts and Positive refuses.
enum class Range { Any, NotNegative, Positive };

// Reads a number that may have a fraction. Only the lower end can be limited, by the range
// argument; values that must be whole or have an upper limit go through wholeNumber instead.
std::optional<double> numberField(const QJsonObject& object, const QString& parent, const char* name, Range range) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (!value.isDouble()) {
        fault(joinField(parent, name), QStringLiteral("must be a number, not %1").arg(typeName(value)));
    }
    const double number = value.toDouble();
    if (range == Range::NotNegative && number < 0.0) {
        fault(joinField(parent, name), QStringLiteral("must not be negative (is %1)").arg(number));
    }
    if (range == Range::Positive && !(number > 0.0)) {
        fault(joinField(parent, name), QStringLiteral("must be above 0 (is %1)").arg(number));
    }
    return number;
}

// A whole number in [low, high], as JSON numbers carry them (exact up to 2^53).
double wholeNumber(const QJsonValue& value, const QString& field, double low, double high) {
    if (!value.isDouble()) {
        fault(field, QStringLiteral("must be a whole number, not %1").arg(typeName(value)));
    }
    const double number = value.toDouble();
    // The floor comparison rejects fractions: 2.5 has floor 2 and fails, while 2.0 passes as 2.
    // Both bounds are inclusive.
    if (number != std::floor(number) || number < low || number > high) {
        // The offending value is printed with 17 significant digits so that it stays recognisable.
        // With the default six digits, 4294967296 would appear as 4.29497e+09 and hide that it is
        // just one above the limit.
        fault(field, QStringLiteral("must be a whole number from %1 to %2 (is %3)")
                         .arg(static_cast<qint64>(low))
                         .arg(static_cast<qint64>(high))
                         .arg(number, 0, 'g', 17));
    }
    return number;
}

// Absence gives nullopt, so callers can keep the default of their structure with value_or. A
// written 0 is a real value and replaces that default.
std::optional<DWORD> dwordField(const QJsonObject& object, const QString& parent, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined()) {
        return std::nullopt;
    }
    // The bounds are exactly the range of a 32-bit DWORD, so the cast neither wraps nor loses
    // digits. Without them -1 or 4294967296 could reach the cast.
    return static_cast<DWORD>(wholeNumber(value, joinField(parent, name), 0.0, 4294967295.0));
}

// Looks the word up in the table and gathers the names it passes on the way. When nothing matches,
// the list therefore holds the whole table, and the message follows the table without a second
// list to maintain. controlType and componentType work the same way.
VirtualSignal::Kind signalKind(const QString& text, const QString& field) {
    static constexpr std::pair<const char*, VirtualSignal::Kind> kKinds[] = {
        {"silence", VirtualSignal::Kind::Silence}, {"sine", VirtualSignal::Kind::Sine},
        {"square", VirtualSignal::Kind::Square},   {"bursts", VirtualSignal::Kind::Bursts},
        {"samples", VirtualSignal::Kind::Samples}, {"wav", VirtualSignal::Kind::WavFile},
        {"test", VirtualSignal::Kind::TestSignal},
    };
    QStringList names;
    for (const auto& [name, kind] : kKinds) {
        if (text == QLatin1String(name)) {
            return kind;
        }
        names << QString::fromLatin1(name);
    }
    fault(field, QStringLiteral("unknown signal kind \"%1\" (known: %2)").arg(text, names.join(QStringLiteral(", "))));
}

// Reads all fields first, whatever the kind, and then checks what the chosen kind needs. Fields
// that the kind does not need may be present, but they still have to be well formed: a "sine"
// signal with a sample of 40000 fails.
VirtualSignal readSignal(const QJsonObject& object, const QString& field, const QDir& base) {
    checkKeys(object, field,
              {"kind", "frequency", "amplitude", "rightAmplitude", "burstAmplitude", "burstSeconds", "periodSeconds",
               "samples", "channels", "path"});
    VirtualSignal signal;
    const auto kind = stringField(object, field, "kind");
    // The kind is the one field that every signal must name. The others keep the defaults of
    // VirtualSignal when absent, except that the checks at the end require samples or a path for
    // their kinds.
    if (!kind) {
        fault(joinField(field, "kind"), QStringLiteral("missing"));
    }
    signal.kind = signalKind(*kind, joinField(field, "kind"));
    signal.frequency = numberField(object, field, "frequency", Range::Positive).value_or(signal.frequency);
    signal.amplitude = numberField(object, field, "amplitude", Range::NotNegative).value_or(signal.amplitude);
    // Stays optional instead of taking a default, so "not given" remains distinct from a right
    // amplitude of 0.
    signal.rightAmplitude = numberField(object, field, "rightAmplitude", Range::NotNegative);
    signal.burstAmplitude =
        numberField(object, field, "burstAmplitude", Range::NotNegative).value_or(signal.burstAmplitude);
    signal.burstSeconds = numberField(object, field, "burstSeconds", Range::NotNegative).value_or(signal.burstSeconds);
    signal.periodSeconds = numberField(object, field, "periodSeconds", Range::Positive).value_or(signal.periodSeconds);

    if (const QJsonValue channels = object.value(QLatin1String("channels")); !channels.isUndefined()) {
        // The value is limited to 1 or 2, so it can also serve as the divisor in the frame check
        // below.
        signal.sampleChannels = static_cast<int>(wholeNumber(channels, joinField(field, "channels"), 1, 2));
    }
    if (const auto samples = arrayField(object, field, "samples")) {
        signal.samples.reserve(static_cast<std::size_t>(samples->size()));
        for (qsizetype i = 0; i < samples->size(); ++i) {
            // Each element gets its own path, so one bad value in a long array is reported as, for
            // example, "inputs[0].signal.samples[3]".
            const QString where = joinField(field, "samples") + QStringLiteral("[%1]").arg(i);
            signal.samples.push_back(static_cast<std::int16_t>(wholeNumber(samples->at(i), where, -32768, 32767)));
        }
    }
    if (const auto path = stringField(object, field, "path")) {
        if (path->isEmpty()) {
            fault(joinField(field, "path"), QStringLiteral("must not be empty"));
        }
        // A relative path is taken from the base directory and an absolute one is kept. With base
        // /cards, "../wav/tone.wav" becomes /cards/../wav/tone.wav and is then cleaned to
        // /wav/tone.wav. The stored path is absolute, so a later change of the working directory
        // does not affect it.
        signal.wavPath = QDir::cleanPath(base.absoluteFilePath(*path)).toStdString();
    }

    // These checks run after all fields have been read, because they compare fields with each
    // other and the order of keys in the JSON must not matter.
    if (signal.kind == VirtualSignal::Kind::Samples) {
        if (signal.samples.empty()) {
            fault(joinField(field, "samples"), QStringLiteral("a samples signal needs at least one sample"));
        }
        // Samples are interleaved, so a stereo array must have an even length: 5 values with 2
        // channels leave a remainder of 1 and would end in half a frame.
        if (signal.samples.size() % static_cast<std::size_t>(signal.sampleChannels) != 0) {
            fault(joinField(field, "samples"), QStringLiteral("%1 samples are not a whole number of %2-channel frames")
                                                   .arg(signal.samples.size())
                                                   .arg(signal.sampleChannels));
        }
    }
    if (signal.kind == VirtualSignal::Kind::WavFile) {
        if (signal.wavPath.empty()) {
            fault(joinField(field, "path"), QStringLiteral("a wav signal needs the path of its file"));
        }
        std::string why;
        // Reads the file only to prove that it can be read, and discards the result; the
        // description keeps just the path. A bad file thus fails here, with the field name in the
        // message, instead of when the signal is first used.
        if (!readWavFile(signal.wavPath, &why)) {
            fault(joinField(field, "path"), QString::fromStdString(why));
        }
    }
    return signal;
}

VirtualInput readInput(const QJsonObject& object, const QString& field, const QDir& base) {
    checkKeys(object, field, {"name", "signal"});
    VirtualInput input;
    input.name = stringField(object, field, "name").value_or(QString::fromStdString(input.name)).toStdString();
    const QJsonValue signal = object.value(QLatin1String("signal"));
    // An input without a signal keeps the one VirtualInput starts with. A signal that is present
    // must be an object with a kind; null or an empty object fails.
    if (!signal.isUndefined()) {
        const QString where = joinField(field, "signal");
        input.signal = readSignal(objectAt(signal, where), where, base);
    }
    return input;
}

VirtualOutput::Volume volumeMode(const QString& text, const QString& field) {
    if (text == QLatin1String("controllable")) {
        return VirtualOutput::Volume::Controllable;
    }
    if (text == QLatin1String("fixed")) {
        return VirtualOutput::Volume::Fixed;
    }
    if (text == QLatin1String("none")) {
        return VirtualOutput::Volume::None;
    }
    fault(field, QStringLiteral("unknown volume mode \"%1\" (known: controllable, fixed, none)").arg(text));
}

// The fields are read independently of each other. The volume mode does not set the capability
// bits in "support", nor the other way round, so a description that wants both to agree must give
// both.
VirtualOutput readOutput(const QJsonObject& object, const QString& field) {
    checkKeys(object, field, {"name", "formats", "support", "volume", "initialVolume"});
    VirtualOutput output;
    output.name = stringField(object, field, "name").value_or(QString::fromStdString(output.name)).toStdString();
    output.formats = dwordField(object, field, "formats").value_or(output.formats);
    output.support = dwordField(object, field, "support").value_or(output.support);
    if (const auto volume = stringField(object, field, "volume")) {
        output.volume = volumeMode(*volume, joinField(field, "volume"));
    }
    output.initialVolume = dwordField(object, field, "initialVolume").value_or(output.initialVolume);
    return output;
}

// --- mixers ---

// A line's "type": one of the named component types, or the number of any other.
DWORD componentType(const QJsonValue& value, const QString& field, bool destination) {
    // Two tables are needed because the meaning of a word depends on the side: "undefined" is in
    // both, but Windows has a separate constant for a destination and for a source.
    static constexpr std::pair<const char*, DWORD> kDestinationTypes[] = {
        {"speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
        {"wavein", MIXERLINE_COMPONENTTYPE_DST_WAVEIN},
        {"undefined", MIXERLINE_COMPONENTTYPE_DST_UNDEFINED},
    };
    static constexpr std::pair<const char*, DWORD> kSourceTypes[] = {
        {"line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
        {"microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
        {"waveout", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
        {"undefined", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED},
    };
    // A number is taken as it stands and is not compared with the side the line is on. This lets a
    // description name component types that have no word in the tables.
    if (value.isDouble()) {
        return static_cast<DWORD>(wholeNumber(value, field, 0.0, 4294967295.0));
    }
    if (!value.isString()) {
        fault(field, QStringLiteral("must be a type name or a number, not %1").arg(typeName(value)));
    }
    QStringList names;
    using Names = std::span<const std::pair<const char*, DWORD>>;
    // The two arrays differ in length, so each is viewed as a span. That gives both arms of the
    // conditional one type that the loop can walk.
    for (const auto& [name, type] : destination ? Names(kDestinationTypes) : Names(kSourceTypes)) {
        if (value.toString() == QLatin1String(name)) {
            return type;
        }
        names << QString::fromLatin1(name);
    }
    fault(field, QStringLiteral("unknown %1 type \"%2\" (known: %3, or a number)")
                     .arg(destination ? QStringLiteral("destination") : QStringLiteral("source"), value.toString(),
                          names.join(QStringLiteral(", "))));
}

VirtualControl::Type controlType(const QString& text, const QString& field) {
    static constexpr std::pair<const char*, VirtualControl::Type> kTypes[] = {
        {"volume", VirtualControl::Type::Volume},
        {"mute", VirtualControl::Type::Mute},
        {"peak", VirtualControl::Type::PeakMeter},
        {"other", VirtualControl::Type::Other},
    };
    QStringList names;
    for (const auto& [name, type] : kTypes) {
        if (text == QLatin1String(name)) {
            return type;
        }
        names << QString::fromLatin1(name);
    }
    fault(field, QStringLiteral("unknown control type \"%1\" (known: %2)").arg(text, names.join(QStringLiteral(", "))));
}

// The channels argument is the channel count of the line that owns the control. It limits how many
// values may be given, so the caller has to know it before it reads any control.
VirtualControl readControl(const QJsonObject& object, const QString& field, DWORD channels) {
    checkKeys(object, field, {"type", "otherType", "values"});
    VirtualControl control;
    const auto type = stringField(object, field, "type");
    if (!type) {
        fault(joinField(field, "type"), QStringLiteral("missing"));
    }
    control.type = controlType(*type, joinField(field, "type"));
    if (const auto other = dwordField(object, field, "otherType")) {
        if (control.type != VirtualControl::Type::Other) {
            fault(joinField(field, "otherType"), QStringLiteral("only an \"other\" control has one"));
        }
        // Volume, mute and peak controls have value limits that depend on their own type. Accepted
        // here under "other", such a control would skip them, and a mute could be given a value of
        // 4294967295.
        if (*other == MIXERCONTROL_CONTROLTYPE_VOLUME || *other == MIXERCONTROL_CONTROLTYPE_MUTE ||
            *other == MIXERCONTROL_CONTROLTYPE_PEAKMETER) {
            fault(joinField(field, "otherType"),
                  QStringLiteral("%1 is the type of a volume, mute or peak control; use that type").arg(*other));
        }
        control.otherType = *other;
    }
    if (const auto values = arrayField(object, field, "values")) {
        double high = 4294967295.0;
        // By default a control may have one value per channel of its line; the switch narrows the
        // count and the range by type. On a stereo line a volume may have up to two values of
        // 0..65535, while a mute has at most one, 0 or 1, for the whole line.
        qsizetype most = channels;
        switch (control.type) {
            case VirtualControl::Type::Volume:
                high = 65535;
                break;
            case VirtualControl::Type::Mute:
                high = 1;
                most = 1;
                break;
            case VirtualControl::Type::PeakMeter:
                high = 32767;
                break;
            case VirtualControl::Type::Other:
                break;
        }
        // Only too many values are refused. Fewer than the channel count, or an empty array, are
        // accepted and stored as given, so code that uses the values must not assume one per
        // channel.
        if (values->size() > most) {
            fault(joinField(field, "values"),
                  QStringLiteral("%1 values, more than the control's %2").arg(values->size()).arg(most));
        }
        for (qsizetype i = 0; i < values->size(); ++i) {
            const QString where = joinField(field, "values") + QStringLiteral("[%1]").arg(i);
            control.values.push_back(static_cast<DWORD>(wholeNumber(values->at(i), where, 0, high)));
        }
    }
    return control;
}

// Reads a destination's own line or one of its sources. The sources of a destination are left to
// readMixer, since VirtualLine has no place for them.
VirtualLine readLine(const QJsonObject& object, const QString& field, bool destination, std::size_t inputs) {
    // Only a destination may have "sources". The name must be accepted here although it is not
    // read here, because readMixer takes it from the same object. In a source line it is an
    // unknown field, which keeps the nesting at two levels.
    if (destination) {
        checkKeys(object, field, {"name", "type", "channels", "input", "controls", "sources"});
    } else {
        checkKeys(object, field, {"name", "type", "channels", "input", "controls"});
    }
    VirtualLine line;
    line.name = stringField(object, field, "name").value_or(QString::fromStdString(line.name)).toStdString();
    // The default depends on the side, so it is set here before an explicit type can replace it.
    line.componentType = destination ? MIXERLINE_COMPONENTTYPE_DST_UNDEFINED : MIXERLINE_COMPONENTTYPE_SRC_LINE;
    if (const QJsonValue type = object.value(QLatin1String("type")); !type.isUndefined()) {
        line.componentType = componentType(type, joinField(field, "type"), destination);
    }
    // Has to come before the controls: readControl receives line.channels as its limit. Read
    // later, the values of a six-channel line would be measured against the default count.
    if (const QJsonValue channels = object.value(QLatin1String("channels")); !channels.isUndefined()) {
        line.channels = static_cast<DWORD>(wholeNumber(channels, joinField(field, "channels"), 1, 65535));
    }
    if (const QJsonValue input = object.value(QLatin1String("input")); !input.isUndefined()) {
        // Needed before the subtraction below: the count is unsigned, so with no inputs, inputs -
        // 1 would wrap to a huge number and nearly any index would pass.
        if (inputs == 0) {
            fault(joinField(field, "input"), QStringLiteral("the card has no inputs"));
        }
        // The index starts at 0, so a card with two inputs accepts 0 and 1. A line without this
        // field stays unbound.
        line.input =
            static_cast<UINT>(wholeNumber(input, joinField(field, "input"), 0, static_cast<double>(inputs - 1)));
    }
    if (const auto controls = arrayField(object, field, "controls")) {
        for (qsizetype i = 0; i < controls->size(); ++i) {
            const QString where = joinField(field, "controls") + QStringLiteral("[%1]").arg(i);
            line.controls.push_back(readControl(objectAt(controls->at(i), where), where, line.channels));
        }
    }
    return line;
}

// The controls argument is a running total over all mixers of the card. This function only adds to
// it; readCard checks it after the last mixer.
VirtualMixer readMixer(const QJsonObject& object, const QString& field, std::size_t inputs, std::size_t* controls) {
    checkKeys(object, field, {"name", "destinations"});
    VirtualMixer mixer;
    mixer.name = stringField(object, field, "name").value_or(QString::fromStdString(mixer.name)).toStdString();
    const auto destinations = arrayField(object, field, "destinations");
    // A mixer with no destinations is valid and has only its name.
    if (!destinations) {
        return mixer;
    }
    for (qsizetype d = 0; d < destinations->size(); ++d) {
        const QString where = joinField(field, "destinations") + QStringLiteral("[%1]").arg(d);
        // One JSON object supplies both parts of a destination: readLine takes the line's own
        // fields from it, and the sources are read from it below.
        const QJsonObject line = objectAt(destinations->at(d), where);
        VirtualDestination destination;
        destination.line = readLine(line, where, true, inputs);
        *controls += destination.line.controls.size();
        if (const auto sources = arrayField(line, where, "sources")) {
            for (qsizetype s = 0; s < sources->size(); ++s) {
                const QString at = joinField(where, "sources") + QStringLiteral("[%1]").arg(s);
                destination.sources.push_back(readLine(objectAt(sources->at(s), at), at, false, inputs));
                *controls += destination.sources.back().controls.size();
            }
            // The limit itself is still allowed. It holds for the sources of each destination
            // separately, and the same limit applies to the destinations of the mixer below.
            if (destination.sources.size() > VirtualMixerState::kMaxLinesPerLevel) {
                fault(joinField(where, "sources"), QStringLiteral("more than 65534 sources"));
            }
        }
        mixer.destinations.push_back(std::move(destination));
    }
    if (mixer.destinations.size() > VirtualMixerState::kMaxLinesPerLevel) {
        fault(joinField(field, "destinations"), QStringLiteral("more than 65534 destinations"));
    }
    return mixer;
}

// Inputs are read before mixers, whatever their order in the JSON, because mixer lines refer to
// inputs by index and the index is checked against the finished list. The first fault leaves by
// exception, and everything read so far is dropped.
VirtualCardDescription readCard(const QByteArray& json, const QDir& base) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // A syntax error belongs to no field, so it is thrown directly with its byte offset instead of
    // going through fault. The same holds for a top level that is not an object.
    if (parseError.error != QJsonParseError::NoError) {
        throw JsonFault{
            QStringLiteral("JSON syntax error at offset %1: %2").arg(parseError.offset).arg(parseError.errorString())};
    }
    if (!document.isObject()) {
        throw JsonFault{QStringLiteral("the top level must be an object")};
    }
    const QJsonObject top = document.object();
    // None of the three lists is required; an absent one adds nothing to the description.
    checkKeys(top, QString(), {"inputs", "outputs", "mixers"});
    VirtualCardDescription description;
    if (const auto inputs = arrayField(top, QString(), "inputs")) {
        for (qsizetype i = 0; i < inputs->size(); ++i) {
            const QString where = QStringLiteral("inputs[%1]").arg(i);
            description.inputs.push_back(readInput(objectAt(inputs->at(i), where), where, base));
        }
    }
    if (const auto outputs = arrayField(top, QString(), "outputs")) {
        for (qsizetype i = 0; i < outputs->size(); ++i) {
            const QString where = QStringLiteral("outputs[%1]").arg(i);
            description.outputs.push_back(readOutput(objectAt(outputs->at(i), where), where));
        }
    }
    if (const auto mixers = arrayField(top, QString(), "mixers")) {
        // Counts across all mixers, because the limit holds for the card as a whole: two mixers
        // with 40000 controls each would pass one by one, but together make 80000 and are refused.
        std::size_t controls = 0;
        for (qsizetype i = 0; i < mixers->size(); ++i) {
            const QString where = QStringLiteral("mixers[%1]").arg(i);
            description.mixers.push_back(
                readMixer(objectAt(mixers->at(i), where), where, description.inputs.size(), &controls));
        }
        // Control ids must stay below 0xFFFF, which the component reads as "no control".
        if (controls > VirtualMixerState::kMaxControls) {
            fault(QStringLiteral("mixers"), QStringLiteral("%1 controls, more than 65534").arg(controls));
        }
    }
    return description;
}

// The one place where a JsonFault is caught, so both public readers report failure as nullopt plus
// a message. The error pointer may be null, and on success its text is left untouched. Other
// exceptions pass through.
std::optional<VirtualCardDescription> parse(const QByteArray& json, const QDir& base, const QString& prefix,
                                            QString* error) {
    try {
        return readCard(json, base);
    } catch (const JsonFault& failure) {
        if (error != nullptr) {
            *error = prefix + failure.text;
        }
        return std::nullopt;
    }
}

}  // namespace

// Built directly in code, so the checks of the JSON readers do not run on it. Whoever changes it
// has to keep their rules by hand: bound inputs must exist, and no control may have more values
// than its type and line allow.
VirtualCardDescription VirtualCardDescription::defaultCard() {
    VirtualCardDescription description;
    VirtualInput input;
    input.name = kDefaultCardName;
    input.signal.kind = VirtualSignal::Kind::TestSignal;
    description.inputs.push_back(input);
    VirtualOutput output;
    output.name = kDefaultCardName;
    output.formats = 0x0FFF;
    // Announces a volume with separate left and right levels. This has to agree with the
    // Controllable mode set next, since neither is derived from the other.
    output.support = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    output.volume = VirtualOutput::Volume::Controllable;
    description.outputs.push_back(output);

    // The mixer: a recording side whose master and line volumes both act on the input (at full volume the
    // test signal clips now and then, so the level control has something to lower), and a playback side.
    const auto control = [](VirtualControl::Type type) {
        VirtualControl made;
        made.type = type;
        return made;
    };
    // Makes a stereo line. A bound value ties the line to that input, and nullopt leaves it
    // unbound. The controls are taken by value, so lines made from the same list below each own a
    // separate copy.
    const auto line = [](const char* name, DWORD type, std::optional<UINT> bound,
                         std::vector<VirtualControl> controls) {
        VirtualLine made;
        made.name = name;
        made.componentType = type;
        made.channels = 2;
        made.input = bound;
        made.controls = std::move(controls);
        return made;
    };
    // The order matters to callers that address controls by index: volume is 0, mute is 1 and the
    // peak meter is 2. The shorter list below keeps the same first two places.
    const std::vector<VirtualControl> metered = {control(VirtualControl::Type::Volume),
                                                 control(VirtualControl::Type::Mute),
                                                 control(VirtualControl::Type::PeakMeter)};
    const std::vector<VirtualControl> plain = {control(VirtualControl::Type::Volume),
                                               control(VirtualControl::Type::Mute)};
    VirtualMixer mixer;
    mixer.name = kDefaultMixerName;
    // Destination 0 and its single source are both bound to input 0. A search that takes a
    // destination's own line before its sources therefore finds "Recording Control" first. By
    // position, controlId(0, 0, 1, 2) is the peak meter of "Line In": mixer 0, destination 0,
    // source 1, control 2.
    mixer.destinations.push_back(
        VirtualDestination{line("Recording Control", MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, metered),
                           {line("Line In", MIXERLINE_COMPONENTTYPE_SRC_LINE, 0, metered)}});
    // The playback lines are bound to no input, so a search for an input's line passes over them.
    // They also have no peak meter.
    mixer.destinations.push_back(
        VirtualDestination{line("Speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, std::nullopt, plain),
                           {line("Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, std::nullopt, plain)}});
    description.mixers.push_back(std::move(mixer));
    return description;
}

// Relative WAV paths are resolved against the working directory at the time of the call, and
// messages begin with the field path because there is no file to name.
std::optional<VirtualCardDescription> VirtualCardDescription::fromJson(const QByteArray& json, QString* error) {
    return parse(json, QDir::current(), QString(), error);
}

// Relative WAV paths start from the directory of the description file, not the working directory,
// so a description and its sound files can be moved together. Read errors and content errors both
// carry the prefix with the path as the caller gave it.
std::optional<VirtualCardDescription> VirtualCardDescription::fromJsonFile(const QString& path, QString* error) {
    const QString prefix = QStringLiteral("Virtual card description %1: ").arg(path);
    QString why;
    const auto bytes = readBoundedFile(path, kMaxDescriptionBytes, &why);
    if (!bytes) {
        if (error != nullptr) {
            *error = prefix + QStringLiteral("cannot read the file: ") + why;
        }
        return std::nullopt;
    }
    return parse(*bytes, QFileInfo(path).absoluteDir(), prefix, error);
}
