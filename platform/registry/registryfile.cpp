/*
 * Converts a registry hive to the export text and back, keeping no state between calls. Writing
 * visits the hive's keys, opens a section for each one that needs it and lets appendValue choose
 * the quoted, dword or hex form from a value's type and bytes. Reading decodes the bytes, takes
 * the lines in one pass and remembers the key of the current section, into which the value lines
 * below it go; readData undoes the forms appendValue writes. Reading is all or nothing: a faulty
 * line yields an error text and an empty hive.
 */
#include "registryfile.h"

#include <QStringDecoder>

namespace {

const QString rootName = QStringLiteral("HKEY_CURRENT_USER");

// Escapes exactly the two characters that readQuoted accepts after a backslash. Everything else
// goes out as it is, so a line break in the text would split the line; for value data
// quotableString rules that out first.
QString quoted(const QString& text) {
    QString result = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            result += QLatin1Char('\\');
        }
        result += c;
    }
    return result + QLatin1Char('"');
}

bool isWritableText(const QString& text) {
    for (const QChar c : text) {
        // A tab may stay because it does not end a line, and the trimming in read only touches
        // blanks outside the quotes.
        if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
            return false;
        }
    }
    // Unpaired surrogates do not survive UTF-8.
    return QString::fromUtf8(text.toUtf8()) == text;
}

// The text of a REG_SZ value's bytes when they can be written quoted: UTF-16LE, one terminating NUL.
bool quotableString(const QByteArray& data, QString& text) {
    // The size tests come first because they guard the two accesses at the end. Empty data fails
    // here and is therefore written as a hex list.
    if (data.size() < 2 || data.size() % 2 != 0 || data.at(data.size() - 1) != 0 || data.at(data.size() - 2) != 0) {
        return false;
    }
    // The length leaves out the terminating NUL: 41 00 42 00 00 00 is 6 bytes, so 6 / 2 - 1 = 2
    // characters, "AB". A further NUL inside stays in the text, where isWritableText refuses it,
    // so such data keeps all its bytes in hex form.
    QString decoded(static_cast<qsizetype>(data.size() / 2 - 1), Qt::Uninitialized);
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        // Without the cast to unsigned a byte from 0x80 up could be sign-extended and set the bits
        // of the other half.
        const auto lo = static_cast<unsigned char>(data.at(2 * i));
        const auto hi = static_cast<unsigned char>(data.at(2 * i + 1));
        decoded[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    if (!isWritableText(decoded)) {
        return false;
    }
    text = decoded;
    return true;
}

void appendHexList(QByteArray& out, const QByteArray& data) {
    static constexpr char digits[] = "0123456789abcdef";
    // Three characters a byte, two digits and a comma, which is one more than the list needs.
    out.reserve(out.size() + data.size() * 3);
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // Unsigned, so that byte 0xF0 gives digit index 15 after the shift and not a negative one.
        const auto byte = static_cast<unsigned char>(data.at(i));
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
}

void appendValue(QByteArray& out, const RegistryValue& value) {
    out += value.name.isEmpty() ? QByteArray("@") : quoted(value.name).toUtf8();
    out += '=';
    QString text;
    if (value.type == REG_SZ && quotableString(value.data, text)) {
        out += quoted(text).toUtf8();
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        quint32 number = 0;
        // The bytes lie low byte first, so the loop starts at the top one: 2C 01 00 00 becomes
        // 0x12C and is written as dword:0000012c.
        for (int i = 3; i >= 0; --i) {
            number = (number << 8) | static_cast<unsigned char>(value.data.at(i));
        }
        out += QByteArray("dword:") + QByteArray::number(number, 16).rightJustified(8, '0');
    } else {
        // Also takes the values the branches above turned down: a REG_SZ that cannot be quoted
        // becomes hex(1): and a REG_DWORD of another size hex(4):, so type and bytes both come
        // back on reading.
        out += value.type == REG_BINARY ? QByteArray("hex")
                                        : QByteArray("hex(") + QByteArray::number(value.type, 16) + ')';
        out += ':';
        appendHexList(out, value.data);
    }
    out += '\n';
}

// Reads one quoted string starting at text[pos] == '"'; pos ends behind the closing quote.
bool readQuoted(QStringView text, qsizetype& pos, QString& out) {
    // On failure out may hold the part read so far; it counts only when the result is true.
    out.clear();
    // The runs between escapes are taken whole.
    for (qsizetype start = ++pos; pos < text.size(); start = ++pos) {
        while (pos < text.size() && text.at(pos) != QLatin1Char('"') && text.at(pos) != QLatin1Char('\\')) {
            ++pos;
        }
        out += text.mid(start, pos - start);
        if (pos == text.size()) {
            return false;
        }
        if (text.at(pos) == QLatin1Char('"')) {
            ++pos;
            return true;
        }
        // Steps onto the escaped character; the loop header then steps over it, so an escaped
        // quote is not mistaken for the closing one.
        if (++pos >= text.size()) {
            return false;
        }
        const QChar escaped = text.at(pos);
        if (escaped != QLatin1Char('\\') && escaped != QLatin1Char('"')) {
            return false;
        }
        out += escaped;
    }
    // Reached when the text ends right after the opening quote or right after an escaped
    // character, so the closing quote is missing.
    return false;
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// A comma-separated list of bytes of one or two hex digits each, blanks allowed around them; read in one pass.
bool readHexBytes(QStringView list, QByteArray& out) {
    out.clear();
    list = list.trimmed();
    // An empty list is valid and means zero bytes, which is what appendHexList writes for empty
    // data.
    if (list.isEmpty()) {
        return true;
    }
    out.reserve(list.size() / 3 + 1);
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < list.size() && list.at(pos).isSpace()) {
            ++pos;
        }
    };
    while (true) {
        skipBlanks();
        int number = 0;
        int digits = 0;
        // Stops at the first character that is no hex digit, where hexDigit gives -1. "48" becomes
        // 4 * 16 + 8 = 72; a third digit is refused, so the number always fits in one byte.
        for (int d = 0; pos < list.size() && (d = hexDigit(list.at(pos))) >= 0; ++pos) {
            number = number * 16 + d;
            if (++digits > 2) {
                return false;
            }
        }
        // Each comma must be followed by a byte, so "25,,00" and "25," both fail here.
        if (digits == 0) {
            return false;
        }
        out.append(static_cast<char>(number));
        skipBlanks();
        if (pos == list.size()) {
            return true;
        }
        if (list.at(pos) != QLatin1Char(',')) {
            return false;
        }
        ++pos;
    }
}

bool readData(QStringView text, DWORD& type, QByteArray& data) {
    if (text.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        QString value;
        // Only blanks may follow the closing quote.
        if (!readQuoted(text, pos, value) || !text.mid(pos).trimmed().isEmpty()) {
            return false;
        }
        type = REG_SZ;
        data = RegistryHive::textBytes(value);
        return true;
    }
    if (text.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QStringView digits = text.mid(6).trimmed();
        bool ok = false;
        const uint number = digits.toUInt(&ok, 16);
        // Eight hex digits are the 32 bits of a DWORD. The count includes leading zeros, so
        // 000000001 is refused although its value is 1. The plus sign needs its own test because
        // toUInt accepts one.
        if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(QLatin1Char('+'))) {
            return false;
        }
        type = REG_DWORD;
        data.clear();
        // Stores the low byte first, the reverse of the loop in appendValue: 0x12C becomes 2C 01
        // 00 00.
        for (int i = 0; i < 4; ++i) {
            data.append(static_cast<char>((number >> (8 * i)) & 0xFF));
        }
        return true;
    }
    if (text.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        type = REG_BINARY;
        return readHexBytes(text.mid(4), data);
    }
    if (text.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        const qsizetype close = text.indexOf(QLatin1String("):"));
        if (close < 0) {
            return false;
        }
        // In "hex(2):25,00" close is 5, so the type is the one character at 4 and the bytes begin
        // at 7. Any 32-bit type number is taken, known or not.
        const QStringView digits = text.mid(4, close - 4);
        bool ok = false;
        type = digits.toUInt(&ok, 16);
        if (!ok || digits.isEmpty() || digits.size() > 8) {
            return false;
        }
        return readHexBytes(text.mid(close + 2), data);
    }
    return false;
}

// The key path below HKEY_CURRENT_USER named by a section header's inside, or false for another root.
bool keyPathOf(QStringView inside, QString& path) {
    if (!inside.startsWith(rootName, Qt::CaseInsensitive)) {
        return false;
    }
    const QStringView rest = inside.mid(rootName.size());
    // The root name must end here or go on with a backslash; otherwise HKEY_CURRENT_USERS would
    // pass as the root with an "S" behind it.
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('\\'))) {
        return false;
    }
    // Empty parts (doubled or trailing backslashes) dropped; the common spelling is taken as it is, without
    // splitting a deep path into its parts.
    if (rest.contains(QLatin1String("\\\\")) || rest.endsWith(QLatin1Char('\\'))) {
        path = RegistryHive::joinPath(RegistryHive::splitPath(rest.toString()));
    } else {
        path = rest.mid(rest.isEmpty() ? 0 : 1).toString();
    }
    return true;
}

bool decode(const QByteArray& bytes, QString& text) {
    QByteArray body = bytes;
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (body.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        body.remove(0, 2);
    } else if (body.startsWith("\xEF\xBB\xBF")) {
        body.remove(0, 3);
    }
    // Stateless makes an incomplete sequence at the end of the bytes an error, where the decoder
    // would otherwise wait for more input.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    text = decoder.decode(body);
    // Asked only after the assignment to text, because that is when the conversion runs.
    return !decoder.hasError();
}

}  // namespace

QByteArray RegistryFile::write(const RegistryHive& hive) {
    QByteArray out = QByteArray(header) + "\n\n";
    hive.forEachKey([&out](const QString& path, const RegistryKey& key) {
        // A section creates every key above its own, so a key without values needs one only when no key below
        // it is written: the file then names each key path once and never grows with the square of its depth.
        if (key.values.empty() && (path.isEmpty() || !key.subkeys.empty())) {
            // The root without values is left out even when it has no keys, so an empty hive
            // becomes the header alone, which read accepts as an empty hive.
            return;
        }
        out += '[';
        out += rootName.toLatin1();
        if (!path.isEmpty()) {
            out += '\\';
            out += path.toUtf8();
        }
        out += "]\n";
        for (const auto& entry : key.values) {
            appendValue(out, entry.second);
        }
        out += '\n';
    });
    return out;
}

RegistryFile::ReadResult RegistryFile::read(const QByteArray& bytes) {
    ReadResult result;
    QString text;
    if (!decode(bytes, text)) {
        result.error = QStringLiteral("not UTF-8 or UTF-16 text");
        return result;
    }
    bool headerSeen = false;
    RegistryKey* key = nullptr;  // the section's key; none inside a deleted key's section, whose values are skipped
    bool skipping = false;
    QString keyPath;
    QString joined;  // a hex list continued over lines
    RegistryHive::KeyTrail trail;
    int values = 0;
    // The lines are views into the text, read in one pass.
    const QStringView all(text);
    qsizetype next = 0;
    qsizetype lineCount = 0;
    // Trimming also removes the carriage return of a CRLF line end. After the last line next is
    // one past the size, which ends both loops that test it.
    const auto takeLine = [&]() {
        qsizetype end = all.indexOf(QLatin1Char('\n'), next);
        if (end < 0) {
            end = all.size();
        }
        const QStringView taken = all.mid(next, end - next).trimmed();
        next = end + 1;
        ++lineCount;
        return taken;
    };
    while (next <= all.size()) {
        QStringView line = takeLine();
        // Taken before continuation lines are joined, so an error in a long hex list names the
        // line where its value begins.
        const qsizetype lineNumber = lineCount;
        // A hex list goes on over the next lines while a line ends with a backslash.
        if (line.endsWith(QLatin1Char('\\')) && line.contains(QLatin1String("=hex"), Qt::CaseInsensitive)) {
            joined = line.toString();
            // A line ending in "25,\" followed by "  00" joins to "25,00". If the text ends on a
            // backslash, it stays in the list and readHexBytes refuses it.
            while (joined.endsWith(QLatin1Char('\\')) && next <= all.size()) {
                joined.chop(1);
                joined += takeLine();
            }
            // The view now points into joined, which is declared outside the loop and must stay
            // unchanged until this line is dealt with.
            line = joined;
        }
        auto fail = [&](const QString& what) {
            result.error = QStringLiteral("line %1: %2").arg(lineNumber).arg(what);
            result.hive = RegistryHive();  // what was read before the fault is not handed out
            // Moves the result out, so a call to fail must be the last use of it; each caller
            // returns at once.
            return std::move(result);
        };
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (!headerSeen) {
            if (line != QLatin1String(header)) {
                return fail(QStringLiteral("the first line is not \"%1\"").arg(QLatin1String(header)));
            }
            headerSeen = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                return fail(QStringLiteral("a key line without its closing bracket"));
            }
            QStringView inside = line.mid(1, line.size() - 2).trimmed();
            const bool deletion = inside.startsWith(QLatin1Char('-'));
            if (deletion) {
                inside = inside.mid(1);
            }
            if (!keyPathOf(inside, keyPath)) {
                return fail(QStringLiteral("a key outside HKEY_CURRENT_USER"));
            }
            if (deletion) {
                result.hive.deleteKey(keyPath);
                // The deletion may have removed the key that the pointer refers to, so both the
                // pointer and the trail start afresh.
                trail = {};
                key = nullptr;
                skipping = true;
            } else {
                key = result.hive.createKey(keyPath, &trail);
                skipping = false;
                if (key == nullptr) {
                    // The depth is worked out only after a failure, to tell which of the two
                    // limits was hit.
                    return fail(RegistryHive::splitPath(keyPath).size() > RegistryHive::kMaxKeyDepth
                                    ? QStringLiteral("a key deeper than %1 levels").arg(RegistryHive::kMaxKeyDepth)
                                    : QStringLiteral("more than %1 keys").arg(RegistryHive::kMaxKeys));
                }
            }
            continue;
        }
        if (line.startsWith(QLatin1Char('"')) || line.startsWith(QLatin1Char('@'))) {
            // A null key has two meanings, and skipping tells them apart: no section yet, which is
            // an error, or a deleted key's section, whose values are still parsed and so can still
            // fail the text.
            if (key == nullptr && !skipping) {
                return fail(QStringLiteral("a value before the first key"));
            }
            QString name;
            qsizetype pos = 0;
            if (line.startsWith(QLatin1Char('@'))) {
                pos = 1;
            } else if (!readQuoted(line, pos, name)) {
                return fail(QStringLiteral("a value name without its closing quote"));
            }
            const QStringView rest = line.mid(pos).trimmed();
            if (!rest.startsWith(QLatin1Char('='))) {
                return fail(QStringLiteral("a value without '='"));
            }
            const QStringView data = rest.mid(1).trimmed();
            // Only the bare minus deletes; "name"="-" starts with a quote here and is stored as
            // text.
            if (data == QLatin1String("-")) {
                if (key != nullptr) {
                    key->values.erase(name);
                }
                continue;
            }
            DWORD type = REG_NONE;
            QByteArray bytesOfValue;
            if (!readData(data, type, bytesOfValue)) {
                return fail(QStringLiteral("unreadable data of value \"%1\"").arg(name));
            }
            // Counts the value lines read, including repeated names and those in a deleted key's
            // section, but not the "name"=- lines, which have already left the loop body.
            if (++values > kMaxValues) {
                return fail(QStringLiteral("more than %1 values").arg(kMaxValues));
            }
            if (key != nullptr) {
                key->setValue(name, type, bytesOfValue);
            }
            continue;
        }
        return fail(QStringLiteral("neither a key nor a value"));
    }
    // An empty text or one of comments alone ends here with ok still false, so it counts as
    // unreadable and not as an empty hive.
    if (!headerSeen) {
        result.error = QStringLiteral("no \"%1\" line").arg(QLatin1String(header));
        return result;
    }
    result.ok = true;
    return result;
}
