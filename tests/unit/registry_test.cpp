// The per-user registry: its text file, the read rules of the settings store, subtree deletion, atomic writes
// once per closed key, what happens to a file that is no registry text or no regular file, and two writers at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>

#include "filesizelimit.h"
#include "registry.h"
#include "warningcatcher.h"

namespace {

// Drives TRegistry against files in temporary folders and checks both what the API answers and
// what bytes end up on disk. Most tests follow one path: open a key, write values into it, close
// it or let the object go out of scope so that the changes are saved, then read them back through
// a second TRegistry on the same path, so that the answer comes from the file and not from memory.
// Files made by hand or by the registry editor are put in place before the object first reads
// them. Two parameterised suites hold tables of cases, one for the read rules and one for things
// that must not be taken for settings. The path test changes an environment variable of the whole
// process and puts it back at its end.
const QString optionsKey = QStringLiteral("\\Software\\nestrand\\Gainbird\\1.0");

// Gives the bytes of a registry text: two per UTF-16 unit, low byte first, so "a" becomes 61 00
// and U+20AC becomes ac 20. A character beyond U+FFFF is two QChars and so takes four bytes. The
// two closing zero bytes are part of the stored data; passing false leaves them out, for a text
// stored without its end and for whole file contents.
QByteArray utf16(const QString& text, bool terminated = true) {
    QByteArray data;
    for (const QChar c : text) {
        data.append(static_cast<char>(c.unicode() & 0xFF));
        data.append(static_cast<char>(c.unicode() >> 8));
    }
    if (terminated) {
        data.append(2, '\0');
    }
    return data;
}

// A file that cannot be opened and an empty one both give an empty array, so tests that must tell
// them apart also ask QFile::exists.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the missing folders first, so a test can plant a file before the registry has created its
// own folder. ASSERT_TRUE needs a function returning void, and on failure it leaves just this
// helper: the calling test goes on, though it is marked as failed.
void putFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The gainbird folder does not exist at the start of a test. A test that saves without calling
    // putFile first therefore also shows that the registry creates the folder.
    [[nodiscard]] QString path() const { return m_dir.filePath(QStringLiteral("gainbird/registry.reg")); }

    QTemporaryDir m_dir;
};

TEST_F(RegistryTest, EveryTypeSurvivesTheFileAndIsWrittenInTheEditorsForm) {
    struct Raw {
        const char* name;
        DWORD type;
        QByteArray data;
    };
    // Values where the data does not fit the type as neatly as the typed writers would leave it:
    // texts without an end, with an odd number of bytes or with a NUL inside, dwords of 1 and 8
    // bytes, and types with no writer of their own. Lengths are given by hand where the bytes hold
    // a NUL, because QByteArray would otherwise stop there: "a\0b" with length 3 keeps all three
    // bytes. The lone surrogate is D800, low byte first, and has no valid UTF-8 form.
    const QList<Raw> raws = {
        {"Odd text", REG_SZ, utf16(QStringLiteral("C:\\take \"1\"\t\u00e4\u20ac\U0001D11E"))},
        {"Empty text", REG_SZ, utf16(QString())},
        {"Zero bytes text", REG_SZ, QByteArray()},
        {"Text with NUL", REG_SZ, utf16(QStringLiteral("ab")) + utf16(QStringLiteral("cd"))},
        {"Text with newline", REG_SZ, utf16(QStringLiteral("line1\nline2"))},
        {"Text without end", REG_SZ, utf16(QStringLiteral("abc"), false)},
        {"Odd length text", REG_SZ, QByteArray("a\0b", 3)},
        {"Lone surrogate", REG_SZ, QByteArray("\x00\xD8\x00\x00", 4)},
        {"Expand", REG_EXPAND_SZ, utf16(QStringLiteral("%HOME%\\x"))},
        {"Long dword", REG_DWORD, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {"Short dword", REG_DWORD, QByteArray("\x2a", 1)},
        {"Empty binary", REG_BINARY, QByteArray()},
        {"Multi", 7, utf16(QStringLiteral("a")) + utf16(QString())},
        {"Qword", 0x0b, QByteArray(8, '\xff')},
        {"None", REG_NONE, QByteArray("\x00", 1)},
    };
    {
        // The inner block ends the writer's life before the file is looked at, so nothing is left
        // pending in memory.
        TRegistry reg(path());
        ASSERT_TRUE(reg.OpenKey(optionsKey, true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 42));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Negative"), -1));
        ASSERT_TRUE(reg.WriteBool(QStringLiteral("Trigger"), true));
        ASSERT_TRUE(reg.WriteString(QStringLiteral("Filename"), QStringLiteral("/tmp/a \\ \"b\".wav")));
        // Low byte first this is 0xac44, or 44100. In the file the bytes keep their order, as
        // hex:44,ac.
        const unsigned char rate[2] = {0x44, 0xac};
        ASSERT_TRUE(reg.WriteBinaryData(QStringLiteral("samplerate"), rate, 2));
        for (const Raw& raw : raws) {
            ASSERT_TRUE(reg.WriteRaw(QString::fromUtf8(raw.name), raw.type, raw.data)) << raw.name;
        }
        // Opens a second key while the first still has unsaved values. They must not be lost by
        // the switch, and the new key must be saved although it holds no value.
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrand\\Empty key"), true));
        reg.CloseKey();
    }

    // Decoding as UTF-8 and looking for bare line feeds fixes the encoding and line ends of what
    // the registry writes, whatever it accepts when reading.
    const QString text = QString::fromUtf8(fileBytes(path()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\n\n"))) << text.toStdString();
    // A key is named once: keys above a written key, without values of their own, get no section.
    EXPECT_FALSE(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\Software]\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\Software\\nestrand]\n"))) << text.toStdString();
    // The expected lines show when the short forms apply. A text goes in quotes if it is whole and
    // ends in one NUL; with a NUL inside or without an end it becomes hex(1), since quotes could
    // not bring the same bytes back. A dword of 4 bytes is written as a number, high digit first,
    // so 42 is 0000002a and -1 is ffffffff, but one of 8 bytes becomes hex(4). Other types carry
    // their number in hexadecimal, such as hex(b) for 0x0b.
    for (const char* line : {
             "[HKEY_CURRENT_USER\\Software\\nestrand\\Empty key]\n\n",
             "[HKEY_CURRENT_USER\\Software\\nestrand\\Gainbird\\1.0]\n",
             "\"Meter\"=dword:0000002a\n",
             "\"Negative\"=dword:ffffffff\n",
             "\"Trigger\"=dword:00000001\n",
             "\"Filename\"=\"/tmp/a \\\\ \\\"b\\\".wav\"\n",
             "\"samplerate\"=hex:44,ac\n",
             "\"Empty binary\"=hex:\n",
             "\"Empty text\"=\"\"\n",
             "\"Text with NUL\"=hex(1):61,00,62,00,00,00,63,00,64,00,00,00\n",
             "\"Text without end\"=hex(1):61,00,62,00,63,00\n",
             "\"Expand\"=hex(2):25,00,48,00",
             "\"Long dword\"=hex(4):01,02,03,04,05,06,07,08\n",
             "\"Qword\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n",
         }) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    }

    TRegistry reread(path());
    ASSERT_TRUE(reread.OpenKey(optionsKey, false));
    // Compares type and bytes rather than the decoded text. This keeps apart "Empty text", which
    // is two zero bytes, and "Zero bytes text", which is none, though both would read as an empty
    // string.
    for (const Raw& raw : raws) {
        // No entry of the list has type 99, so a read that reports success without setting the
        // type is noticed.
        DWORD type = 99;
        QByteArray data;
        ASSERT_TRUE(reread.ReadRaw(QString::fromUtf8(raw.name), type, data)) << raw.name;
        EXPECT_EQ(type, raw.type) << raw.name;
        EXPECT_EQ(data, raw.data) << raw.name;
    }
    qint32 number = 0;
    EXPECT_TRUE(reread.ReadInteger(QStringLiteral("meter"), number));  // names ignore case
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(reread.ReadInteger(QStringLiteral("Negative"), number));
    EXPECT_EQ(number, -1);
    QString name;
    EXPECT_TRUE(reread.ReadString(QStringLiteral("Filename"), name));
    EXPECT_EQ(name, QStringLiteral("/tmp/a \\ \"b\".wav"));
    EXPECT_TRUE(reread.KeyExists(QStringLiteral("\\SOFTWARE\\Nestrand\\empty KEY")));
    // This key has no section in the file. It exists because a key below it does, so reading has
    // to create the keys along a section's path.
    EXPECT_TRUE(reread.KeyExists(QStringLiteral("\\Software\\nestrand")));
}

enum class Read { Integer, Bool, String, Binary };

// One row of the read table: what is stored under the name "v", which reader is called, and what
// it must return and deliver. With present false the key exists but the value does not, and type
// and data are ignored. The number and text results count just when ok is true, while bytes is
// compared after a failed read as well.
struct ReadCase {
    const char* what;
    Read read;
    bool present;
    DWORD type;
    QByteArray data;
    bool ok;
    qint64 number;     // Integer, Bool (0 / 1)
    QString text;      // String
    QByteArray bytes;  // Binary: the 2-byte buffer afterwards, which starts as aa bb
};

// Googletest finds this by argument type and prints the name of a failing case with it, instead of
// a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class ReadRules : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRules, FollowTheSettingsStore) {
    const ReadCase& c = GetParam();
    QTemporaryDir dir;
    TRegistry reg(dir.filePath(QStringLiteral("registry.reg")));
    ASSERT_TRUE(reg.OpenKey(optionsKey, true));
    if (c.present) {
        ASSERT_TRUE(reg.WriteRaw(QStringLiteral("v"), c.type, c.data));
    }
    ASSERT_TRUE(reg.CloseKey());
    // A new object has to load the file, so the row is judged after a full round trip. Opening the
    // key without creating it also shows that a key saved without values is still there, which the
    // "missing" rows rely on.
    TRegistry fresh(reg.FilePath());
    ASSERT_TRUE(fresh.OpenKey(optionsKey, false));
    switch (c.read) {
        case Read::Integer: {
            qint32 value = 12345;
            EXPECT_EQ(fresh.ReadInteger(QStringLiteral("v"), value), c.ok);
            if (c.ok) {
                EXPECT_EQ(value, c.number);
            }
            break;
        }
        case Read::Bool: {
            bool value = false;
            EXPECT_EQ(fresh.ReadBool(QStringLiteral("v"), value), c.ok);
            if (c.ok) {
                EXPECT_EQ(value, c.number != 0);
            }
            break;
        }
        case Read::String: {
            // The old content shows that a missing value is not simply skipped: the read succeeds
            // and must leave the string empty.
            QString value = QStringLiteral("old");
            EXPECT_EQ(fresh.ReadString(QStringLiteral("v"), value), c.ok);
            if (c.ok) {
                EXPECT_EQ(value, c.text);
            }
            break;
        }
        case Read::Binary: {
            // The start bytes aa bb show how much the reader touched. A stored value of one byte,
            // 01, must give 01 bb, and a refused or missing one must leave aa bb.
            unsigned char buffer[2] = {0xaa, 0xbb};
            EXPECT_EQ(fresh.ReadBinaryData(QStringLiteral("v"), buffer, 2), c.ok);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 2), c.bytes);
            break;
        }
    }
    // Whatever the reader, a false result comes with a message, which callers can show.
    if (!c.ok) {
        EXPECT_FALSE(fresh.ErrorText().isEmpty());
    }
}

const QByteArray ab("\xaa\xbb", 2);

// The three readers differ over a missing value: integer and bool fail, a string succeeds as
// empty, and binary succeeds with the caller's buffer untouched. Integers need type dword and at
// most 4 bytes; shorter data is filled up with zeros, so 34 12 reads as 0x1234, while 8 bytes are
// refused even when all are zero. Strings take both text types and end at the first NUL. Binary
// refuses dword and the text types but takes others, such as type 7, provided the data fits the
// buffer.
INSTANTIATE_TEST_SUITE_P(
    Registry, ReadRules,
    ::testing::Values(
        ReadCase{"integer missing", Read::Integer, false, 0, {}, false, 0, {}, {}},
        ReadCase{
            "integer dword", Read::Integer, true, REG_DWORD, QByteArray("\xe8\x03\x00\x00", 4), true, 1000, {}, {}},
        ReadCase{"integer of 2 bytes", Read::Integer, true, REG_DWORD, QByteArray("\x34\x12", 2), true, 0x1234, {}, {}},
        ReadCase{"integer of 8 bytes", Read::Integer, true, REG_DWORD, QByteArray(8, '\0'), false, 0, {}, {}},
        ReadCase{"integer stored binary", Read::Integer, true, REG_BINARY, QByteArray(4, '\0'), false, 0, {}, {}},
        ReadCase{"integer stored text", Read::Integer, true, REG_SZ, utf16(QStringLiteral("1")), false, 0, {}, {}},
        ReadCase{"bool 2", Read::Bool, true, REG_DWORD, QByteArray("\x02\x00\x00\x00", 4), true, 1, {}, {}},
        ReadCase{"bool 0", Read::Bool, true, REG_DWORD, QByteArray(4, '\0'), true, 0, {}, {}},
        ReadCase{"bool missing", Read::Bool, false, 0, {}, false, 0, {}, {}},
        ReadCase{"string missing", Read::String, false, 0, {}, true, 0, QString(), {}},
        ReadCase{"string of size 0", Read::String, true, REG_SZ, {}, true, 0, QString(), {}},
        ReadCase{"string", Read::String, true, REG_SZ, utf16(QStringLiteral("x.wav")), true, 0, "x.wav", {}},
        ReadCase{"string ends at NUL",
                 Read::String,
                 true,
                 REG_SZ,
                 utf16(QStringLiteral("ab")) + utf16("cd"),
                 true,
                 0,
                 "ab",
                 {}},
        ReadCase{"expand string", Read::String, true, REG_EXPAND_SZ, utf16(QStringLiteral("e")), true, 0, "e", {}},
        ReadCase{"string stored dword", Read::String, true, REG_DWORD, QByteArray(4, '\0'), false, 0, {}, {}},
        ReadCase{"string stored binary", Read::String, true, REG_BINARY, QByteArray("a", 1), false, 0, {}, {}},
        ReadCase{"binary missing", Read::Binary, false, 0, {}, true, 0, {}, ab},
        ReadCase{"binary same size",
                 Read::Binary,
                 true,
                 REG_BINARY,
                 QByteArray("\x44\xac", 2),
                 true,
                 0,
                 {},
                 QByteArray("\x44\xac", 2)},
        ReadCase{"binary smaller",
                 Read::Binary,
                 true,
                 REG_BINARY,
                 QByteArray("\x01", 1),
                 true,
                 0,
                 {},
                 QByteArray("\x01\xbb", 2)},
        ReadCase{"binary larger", Read::Binary, true, REG_BINARY, QByteArray(3, '\x01'), false, 0, {}, ab},
        ReadCase{"binary of another type",
                 Read::Binary,
                 true,
                 7,
                 QByteArray("\x05", 1),
                 true,
                 0,
                 {},
                 QByteArray("\x05\xbb", 2)},
        ReadCase{"binary stored dword", Read::Binary, true, REG_DWORD, QByteArray("\x01", 1), false, 0, {}, ab},
        ReadCase{"binary stored text", Read::Binary, true, REG_SZ, QByteArray("\x01", 1), false, 0, {}, ab},
        ReadCase{"binary stored expand", Read::Binary, true, REG_EXPAND_SZ, QByteArray("\x01", 1), false, 0, {}, ab}),
    [](const ::testing::TestParamInfo<ReadCase>& param) {
        // Googletest allows letters, digits and underscores in a test name, so "bool 2" becomes
        // bool_2. Two rows whose names differ only in other characters would collide, as names
        // must be unique within the suite.
        std::string name = param.param.what;
        for (char& c : name) {
            // isalnum is undefined for negative values, which a plain char may have, hence the
            // cast.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST_F(RegistryTest, WritesFailWithTheValuesNameWhenNoKeyIsOpen) {
    TRegistry reg(path());
    EXPECT_FALSE(reg.WriteInteger(QStringLiteral("Meter"), 1));
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Meter' nicht setzen"));
    // A failed open without the create flag leaves no key open, so the write that follows fails
    // just as it did on the new object.
    EXPECT_FALSE(reg.OpenKey(optionsKey, false));
    EXPECT_FALSE(reg.WriteString(QStringLiteral("Filename"), QStringLiteral("x")));
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Filename' nicht setzen"));
    // A key that could not be opened reads like missing values, and opening it created nothing.
    qint32 number = 0;
    EXPECT_FALSE(reg.ReadInteger(QStringLiteral("Meter"), number));
    QString text = QStringLiteral("old");
    EXPECT_TRUE(reg.ReadString(QStringLiteral("Filename"), text));
    EXPECT_EQ(text, QString());
    // The object is still alive here, but none of the failed writes may have started a file.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(RegistryTest, DeletingAKeyDeletesItsSubtreeOnly) {
    TRegistry reg(path());
    ASSERT_TRUE(reg.OpenKey(optionsKey, true));
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 1));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrand\\Other\\Deep"), true));
    // This name begins with the text of the key to be deleted. Matching must go by whole path
    // parts: comparing plain prefixes would take "nestrandish" away together with "nestrand".
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrandish"), true));
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Keep"), 7));
    // Makes a key inside the doomed subtree the open one, so that the deletion has to deal with
    // the open key as well.
    ASSERT_TRUE(reg.OpenKey(optionsKey, false));

    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\software\\NESTRAND")));
    // The open key went with its ancestor: writing to it fails rather than bringing it back.
    EXPECT_FALSE(reg.WriteInteger(QStringLiteral("Meter"), 2));

    // reg has not been closed or destroyed, so the deletion must already be in the file when
    // DeleteKey returns, unlike value changes, which wait for the key to close.
    TRegistry fresh(path());
    EXPECT_FALSE(fresh.KeyExists(QStringLiteral("\\Software\\nestrand")));
    EXPECT_FALSE(fresh.KeyExists(optionsKey));
    EXPECT_FALSE(fresh.KeyExists(QStringLiteral("\\Software\\nestrand\\Other\\Deep")));
    // The parent stays, although its section was never written for values of its own.
    EXPECT_TRUE(fresh.KeyExists(QStringLiteral("\\Software")));
    ASSERT_TRUE(fresh.OpenKey(QStringLiteral("\\Software\\nestrandish"), false));
    qint32 keep = 0;
    EXPECT_TRUE(fresh.ReadInteger(QStringLiteral("Keep"), keep));
    EXPECT_EQ(keep, 7);
    // A key that is already gone and the root itself both give false. The root can therefore not
    // be used to clear the whole registry.
    EXPECT_FALSE(fresh.DeleteKey(QStringLiteral("\\Software\\nestrand")));
    EXPECT_FALSE(fresh.DeleteKey(QStringLiteral("\\")));
}

TEST_F(RegistryTest, AFailingWriteLeavesTheFileAsItWasAndNamesTheFirstValueNotWritten) {
    TRegistry reg(path());
    ASSERT_TRUE(reg.OpenKey(optionsKey, true));
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 3));
    // Some bulk, so that the file is larger than the lock file made beside it.
    ASSERT_TRUE(reg.WriteString(QStringLiteral("Filename"), QString(300, QLatin1Char('x'))));
    ASSERT_TRUE(reg.CloseKey());
    const QByteArray before = fileBytes(path());
    {
        // The disk takes no file larger than this one, also from root: the grown file cannot be written.
        const FileSizeLimit full(static_cast<rlim_t>(before.size()));
        ASSERT_TRUE(full.set());
        ASSERT_TRUE(reg.OpenKey(optionsKey, false));
        // With the key open, a write changes just the state in memory and succeeds even though the
        // disk is full. The failure shows when CloseKey tries to save.
        EXPECT_TRUE(reg.WriteInteger(QStringLiteral("Volume"), 4));
        EXPECT_TRUE(reg.WriteInteger(QStringLiteral("Audiodevice"), 5));
        EXPECT_FALSE(reg.CloseKey());
        // Two values were waiting. The message names Volume because it was written first, not
        // Audiodevice, which came last.
        EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Volume' nicht setzen"));
    }
    // The old content must survive byte for byte, which rules out truncating the file and writing
    // it in place.
    EXPECT_EQ(fileBytes(path()), before);
    // Hidden files are listed too, so a temporary or lock file left beside the registry would be
    // found whatever its name starts with.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("registry.reg")});
    ASSERT_TRUE(reg.OpenKey(optionsKey, false));
    DWORD type = 0;
    int size = 0;
    // The same object must have dropped the changes that could not be saved. If it kept them, it
    // would show values the file does not have and might save them later.
    EXPECT_FALSE(reg.ValueType(QStringLiteral("Volume"), type, size));
    qint32 meter = 0;
    EXPECT_TRUE(reg.ReadInteger(QStringLiteral("Meter"), meter));
    EXPECT_EQ(meter, 3);
}

// The parent path is a regular file, so no folder can be made there and no file opened below it.
// Creating the key already fails, and a write after that names its value as usual.
TEST_F(RegistryTest, ARegularFileInPlaceOfTheDirectoryFailsEveryChange) {
    putFile(m_dir.filePath(QStringLiteral("blocker")), "not a directory");
    TRegistry reg(m_dir.filePath(QStringLiteral("blocker/registry.reg")));
    EXPECT_FALSE(reg.OpenKey(optionsKey, true));
    EXPECT_FALSE(reg.WriteBool(QStringLiteral("Trigger"), true));
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Trigger' nicht setzen"));
    EXPECT_EQ(fileBytes(m_dir.filePath(QStringLiteral("blocker"))), QByteArray("not a directory"));
}

TEST_F(RegistryTest, AGarbledFileIsKeptAsBrokenAndTheHiveStartsEmpty) {
    // Each text has one fault. In order: no header, the header of the older format, a value before
    // any key, a dword with letters that are no hex digits, a dword of nine digits, a name without
    // its closing quote, an unknown escape in a text, a bad hex digit, a hex byte above ff, a root
    // other than the user's, a section without its bracket, a line that is neither key nor value,
    // and bytes that are not UTF-8. A new rule of the parser deserves a line here.
    const QList<QByteArray> garbled = {
        "garbage\n",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n",
        "Windows Registry Editor Version 5.00\n\n\"Meter\"=dword:00000001\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Meter\"=dword:xyz\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Meter\"=dword:123456789\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Name=\"x\"\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Name\"=\"a\\nb\"\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Bin\"=hex:1g\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Bin\"=hex:100\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\nstray text\n",
        "Windows Registry Editor Version 5.00\n\xff\xfe\xfd\n",
    };
    for (const QByteArray& bytes : garbled) {
        SCOPED_TRACE(bytes.toStdString());
        putFile(path(), bytes);
        // An earlier broken file must not block the move: the newest one takes its place.
        putFile(path() + QStringLiteral(".broken"), "an older broken file");
        WarningCatcher warnings;
        TRegistry reg(path());
        // Several of the texts do hold a Software section ahead of the fault. It must not exist
        // afterwards, so a file is taken whole or not at all; keeping the readable half would let
        // the next save drop the rest.
        EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software"), false));
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_EQ(fileBytes(path() + QStringLiteral(".broken")), bytes);
        EXPECT_TRUE(warnings.all().contains(path() + QStringLiteral(".broken"))) << warnings.all().toStdString();
        // The next save starts a fresh file.
        ASSERT_TRUE(reg.OpenKey(optionsKey, true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 1));
        ASSERT_TRUE(reg.CloseKey());
        // The object that met the broken file goes on working: having moved it away, it can save
        // at the same path.
        EXPECT_TRUE(fileBytes(path()).startsWith("Windows Registry Editor Version 5.00\n"));
        QFile::remove(path());
    }
}

TEST_F(RegistryTest, AMissingOrEmptyFileIsAnEmptyHiveAndNothingIsCreatedByReading) {
    TRegistry reg(path());
    EXPECT_FALSE(reg.OpenKey(optionsKey, false));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software")));
    EXPECT_FALSE(QFile::exists(path()));
    putFile(path(), "");
    WarningCatcher warnings;
    // An existing file of 0 bytes has no header, yet it counts as an empty registry and not as a
    // garbled one. It is neither moved nor reported.
    EXPECT_FALSE(reg.OpenKey(optionsKey, false));
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".broken")));
    EXPECT_TRUE(warnings.all().isEmpty());
}

TEST_F(RegistryTest, AFileFromTheRegistryEditorReadsBack) {
    // What the registry editor exports: UTF-16LE with a byte order mark, CRLF, comments, long hex lists
    // continued over lines, the default value, and other spellings of the key names.
    const QString text = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; exported by hand\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Nestrand\\Gainbird\\1.0]\r\n"
        "@=\"default\"\r\n"
        "\"Meter\"=dword:00000002\r\n"
        "\"Filename\"=\"C:\\\\Aufnahmen\\\\Gr\u00fc\u00dfe.wav\"\r\n"
        "\"samplerate\"=hex:22,56\r\n"
        "\"Path\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,\\\r\n"
        "  4c,00,45,00,25,00,00,00\r\n"
        "\"Gone\"=dword:00000001\r\n"
        "\"Gone\"=-\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Old]\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Old]\r\n");
    // The mark ff fe tells the reader that UTF-16 with the low byte first follows. The text is
    // converted without closing zeros, since a text file has none.
    QByteArray bytes("\xff\xfe", 2);
    bytes += utf16(text, false);
    putFile(path(), bytes);

    TRegistry reg(path());
    ASSERT_TRUE(reg.OpenKey(optionsKey, false));
    qint32 meter = 0;
    EXPECT_TRUE(reg.ReadInteger(QStringLiteral("Meter"), meter));
    EXPECT_EQ(meter, 2);
    QString text2;
    EXPECT_TRUE(reg.ReadString(QStringLiteral("Filename"), text2));
    EXPECT_EQ(text2, QStringLiteral("C:\\Aufnahmen\\Gr\u00fc\u00dfe.wav"));
    // An empty name stands for the key's default value, written as @ in the file.
    EXPECT_TRUE(reg.ReadString(QString(), text2));
    EXPECT_EQ(text2, QStringLiteral("default"));
    EXPECT_TRUE(reg.ReadString(QStringLiteral("Path"), text2));
    // The hex list breaks after "R,O,F,I," and goes on in the next line after a backslash and two
    // spaces. Losing the join would give a shorter text or a broken file.
    EXPECT_EQ(text2, QStringLiteral("%USERPROFILE%"));
    unsigned char rate[2] = {0, 0};
    EXPECT_TRUE(reg.ReadBinaryData(QStringLiteral("samplerate"), rate, 2));
    // 22 56 with the low byte first is 0x5622, or 22050.
    EXPECT_EQ(rate[0] | (rate[1] << 8), 22050);
    DWORD type = 0;
    int size = 0;
    // A value given as "-" removes the one set by the line before, and a section starting with "-"
    // removes its key, so the order of lines in the file matters.
    EXPECT_FALSE(reg.ValueType(QStringLiteral("Gone"), type, size));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Old")));

    // Our next write keeps the names' spelling and the values.
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Volume"), 0));
    ASSERT_TRUE(reg.CloseKey());
    // The file came in as UTF-16 with CRLF and is saved as UTF-8 with plain line feeds. The key
    // was opened with optionsKey, whose spelling differs, yet the spelling already in the file
    // wins.
    const QString written = QString::fromUtf8(fileBytes(path()));
    EXPECT_TRUE(written.contains(QStringLiteral("[HKEY_CURRENT_USER\\SOFTWARE\\Nestrand\\Gainbird\\1.0]\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("@=\"default\"\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("\"Path\"=hex(2):25,00,55,00")));
}

// What may stand at the file's place instead of a settings file, and what reading it must come to: a thing
// that is no regular file or too large is left alone and reads as empty; a text nested too deep or holding too
// many keys is kept as registry.reg.broken.
enum class Outcome { Unreadable, KeptAsBroken };

// One thing to stand where the registry file should be. make puts it at path and may use folder
// for whatever it needs beside it, such as the target of a link.
struct HostileFile {
    const char* name;
    std::function<void(const QString& path, const QString& folder)> make;
    Outcome outcome;
    const char* reason;  // in the warning
};

void PrintTo(const HostileFile& c, std::ostream* os) {
    *os << c.name;
}

QByteArray fileHeader() {
    return "Windows Registry Editor Version 5.00\n\n";
}

// A key `levels` deep below HKEY_CURRENT_USER, as a section of a file.
QByteArray deepSection(int levels) {
    // The result for 2 levels is [HKEY_CURRENT_USER\a\a] with a dword v of 1. It is a valid
    // section apart from its depth, so depth is the one reason to refuse it.
    QByteArray section = "[HKEY_CURRENT_USER";
    for (int i = 0; i < levels; ++i) {
        section += "\\a";
    }
    return section + "]\n\"v\"=dword:00000001\n";
}

class HostileFiles : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFiles, AreNeverTakenForSettings) {
    const HostileFile& c = GetParam();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("gainbird"));
    const QString path = folder + QStringLiteral("/registry.reg");
    ASSERT_TRUE(QDir().mkpath(folder));
    c.make(path, folder);
    struct stat before {};
    // lstat looks at a link itself rather than at what it points to, so the comparison at the end
    // notices a link that was replaced or followed and rewritten as a file.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    // Only a regular file may be read here: a fifo would wait for a writer, /dev/zero never end.
    const QByteArray bytes = c.outcome == Outcome::KeptAsBroken ? fileBytes(path) : QByteArray();
    // QDir leaves out fifos and devices unless System is given, and hidden names unless Hidden is.
    // Without these flags a stray file or a missing fifo would not show.
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList entries = QDir(folder).entryList(everything);

    WarningCatcher warnings;
    TRegistry reg(path);
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software"), false));
    // The deeply nested cases begin with a key named a, so this would be true if the part above
    // the limit had been kept.
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\a")));
    EXPECT_TRUE(warnings.all().contains(path)) << warnings.all().toStdString();
    EXPECT_TRUE(warnings.all().contains(QLatin1String(c.reason))) << warnings.all().toStdString();

    if (c.outcome == Outcome::KeptAsBroken) {
        // Here the object has moved the file away, so there is nothing left at the path to compare
        // and the checks further down do not apply.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(fileBytes(path + QStringLiteral(".broken")), bytes);
        return;
    }
    // Unreadable: reported once, never written over, never moved, never deleted from.
    EXPECT_EQ(warnings.all().count(QStringLiteral("cannot read the settings file")), 1) << warnings.all().toStdString();
    // Asking to create the key must fail too. If it worked, the next save would put a new file in
    // place of something the registry could not read.
    EXPECT_FALSE(reg.OpenKey(optionsKey, true));
    EXPECT_FALSE(reg.WriteInteger(QStringLiteral("Meter"), 1));
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Meter' nicht setzen"));
    EXPECT_FALSE(reg.DeleteKeyKeepingCopy(QStringLiteral("\\Software")));
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // The same inode means the thing was not replaced by a new file of the same name. The mode
    // also holds the file type, and the list of entries shows that no copy, temporary or broken
    // file was added.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(QDir(folder).entryList(everything), entries);
}

// The rows come in two groups. Devices, fifos, folders and a file over the size limit are refused
// before their content counts and stay where they are. Regular files of acceptable size with too
// much in them are parsed, found to exceed a limit and moved. The reason text is part of the
// expected warning, so changing a limit or its wording means changing the row.
INSTANTIATE_TEST_SUITE_P(
    Registry, HostileFiles,
    ::testing::Values(
        HostileFile{"LinkToDevZero", [](const QString& path, const QString&) { QFile::link("/dev/zero", path); },
                    Outcome::Unreadable, "a device"},
        HostileFile{"Fifo",
                    [](const QString& path, const QString&) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
                    Outcome::Unreadable, "a fifo"},
        HostileFile{"LinkToFifo",
                    [](const QString& path, const QString& folder) {
                        // The fifo lies beside the link in the same folder, so the entry list
                        // taken before and after covers both.
                        const QString fifo = folder + QStringLiteral("/fifo");
                        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
                        QFile::link(fifo, path);
                    },
                    Outcome::Unreadable, "a fifo"},
        HostileFile{"Folder", [](const QString& path, const QString&) { QDir().mkpath(path); }, Outcome::Unreadable,
                    "a folder"},
        HostileFile{"LargerThan16MiB",
                    [](const QString& path, const QString&) {
                        putFile(path, fileHeader());
                        // Starts with a valid header and grows the file to 16777217 bytes, one
                        // above the limit, so that size alone is what rules it out.
                        QFile(path).resize(16 * 1024 * 1024 + 1);
                    },
                    Outcome::Unreadable, "larger than the limit of 16777216 bytes"},
        HostileFile{"Nested100000Levels",
                    [](const QString& path, const QString&) { putFile(path, fileHeader() + deepSection(100000)); },
                    Outcome::KeptAsBroken, "a key deeper than 512 levels"},
        HostileFile{"Nested513Levels",
                    [](const QString& path, const QString&) { putFile(path, fileHeader() + deepSection(513)); },
                    Outcome::KeptAsBroken, "a key deeper than 512 levels"},
        HostileFile{"MoreThan100000Keys",
                    [](const QString& path, const QString&) {
                        QByteArray text = fileHeader();
                        // Counting from 0 up to and including 100000 gives 100001 keys, just past
                        // the limit. They all lie directly below the root, so the depth limit
                        // plays no part.
                        for (int i = 0; i <= 100000; ++i) {
                            text += "[HKEY_CURRENT_USER\\k" + QByteArray::number(i) + "]\n";
                        }
                        putFile(path, text);
                    },
                    Outcome::KeptAsBroken, "more than 100000 keys"},
        HostileFile{"MoreThan100000Values",
                    [](const QString& path, const QString&) {
                        QByteArray text = fileHeader() + "[HKEY_CURRENT_USER\\k]\n";
                        // Again 100001 entries, this time as values of a single key, which keeps
                        // the number of keys far below its own limit.
                        for (int i = 0; i <= 100000; ++i) {
                            text += "\"v" + QByteArray::number(i) + "\"=dword:00000001\n";
                        }
                        putFile(path, text);
                    },
                    Outcome::KeptAsBroken, "more than 100000 values"}),
    [](const ::testing::TestParamInfo<HostileFile>& hostile) { return std::string(hostile.param.name); });

TEST_F(RegistryTest, KeysNestUpTo512LevelsAndEachKeyPathIsWrittenOnce) {
    QString deep;
    // Builds a path of exactly 512 parts, the deepest one allowed. The same limit must hold for
    // creating keys and for reading files, or the registry could save a file that it would itself
    // refuse later.
    for (int i = 0; i < 512; ++i) {
        deep += QStringLiteral("\\k");
    }
    TRegistry reg(path());
    ASSERT_TRUE(reg.OpenKey(deep, true));
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("v"), 1));
    ASSERT_TRUE(reg.CloseKey());
    EXPECT_FALSE(reg.OpenKey(deep + QStringLiteral("\\k"), true));
    // The message carries the full path that was asked for, one level below the key created
    // before.
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Could not create key '%1'").arg(deep + QStringLiteral("\\k")));

    const QByteArray written = fileBytes(path());
    // Every section starts with a bracket and nothing else in this file has one, so the count is
    // the number of sections. The 511 keys above the deepest have no values and get none; writing
    // them all would make the file grow with the square of the depth.
    EXPECT_EQ(written.count('['), 1) << written.size();
    TRegistry again(path());
    ASSERT_TRUE(again.OpenKey(deep, false));
    qint32 value = 0;
    EXPECT_TRUE(again.ReadInteger(QStringLiteral("v"), value));
    EXPECT_EQ(value, 1);
    // Saving what was read does not grow the file.
    ASSERT_TRUE(again.WriteInteger(QStringLiteral("v"), 2));
    ASSERT_TRUE(again.CloseKey());
    // A dword takes eight digits whatever its value, so going from 1 to 2 keeps the size. A
    // difference would mean sections or values were added on the way.
    EXPECT_EQ(fileBytes(path()).size(), written.size());
}

TEST_F(RegistryTest, ChangesReachTheFileOnceWhenTheKeyIsClosed) {
    {
        TRegistry reg(path());
        ASSERT_TRUE(reg.OpenKey(optionsKey, true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 1));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Volume"), 2));
        // Nothing may be on disk yet, although two values were written: a save per value would
        // rewrite the file each time and could leave half a set behind.
        EXPECT_FALSE(QFile::exists(path()));
        qint32 volume = 0;
        EXPECT_TRUE(reg.ReadInteger(QStringLiteral("Volume"), volume));  // its own changes read back at once
        EXPECT_EQ(volume, 2);
        ASSERT_TRUE(reg.CloseKey());
        EXPECT_TRUE(QFile::exists(path()));
        ASSERT_TRUE(reg.OpenKey(optionsKey, false));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Audiodevice"), 3));
        // The file exists by now, so its content has to be checked instead. The new value is still
        // waiting in memory.
        EXPECT_FALSE(fileBytes(path()).contains("Audiodevice"));
    }
    // Destroying the object closed the key.
    TRegistry fresh(path());
    ASSERT_TRUE(fresh.OpenKey(optionsKey, false));
    qint32 device = 0;
    EXPECT_TRUE(fresh.ReadInteger(QStringLiteral("Audiodevice"), device));
    EXPECT_EQ(device, 3);
}

TEST_F(RegistryTest, SavingKeepsTheModeAndFollowsNoLinkButTheFilesOwn) {
    {
        TRegistry reg(path());
        ASSERT_TRUE(reg.OpenKey(optionsKey, true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 1));
    }
    // Sets the mode to 0600 before the second save. That save is expected to carry it over rather
    // than give the file the default mode of a new one.
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner));
    // A link planted at the name the temporary file once had.
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    putFile(victim, "precious");
    // If saving opened this fixed name for writing, it would follow the link and overwrite the
    // victim, which the check after the save would notice.
    ASSERT_TRUE(QFile::link(victim, path() + QStringLiteral(".tmp")));
    {
        TRegistry reg(path());
        ASSERT_TRUE(reg.OpenKey(optionsKey, false));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 2));
        ASSERT_TRUE(reg.CloseKey());
    }
    EXPECT_EQ(fileBytes(victim), QByteArray("precious"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    // The mask drops the file type and leaves the permission bits, including setuid, setgid and
    // sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_TRUE(fileBytes(path()).contains("\"Meter\"=dword:00000002\n"));

    // A settings file that is a link to the user's own file is written there, and stays a link.
    const QString own = m_dir.filePath(QStringLiteral("dotfiles/registry.reg"));
    // Copies the current settings to the link's target first, because the next open does not
    // create the key and needs to find it there.
    putFile(own, fileBytes(path()));
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QFile::link(own, path()));
    {
        TRegistry reg(path());
        ASSERT_TRUE(reg.OpenKey(optionsKey, false));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 3));
    }
    // Renaming a new file onto the registry's own path would replace the link and leave the target
    // as it was. Saving therefore has to resolve the link and replace the file it leads to.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_TRUE(fileBytes(own).contains("\"Meter\"=dword:00000003\n"));
}

TEST_F(RegistryTest, TwoObjectsSavingInTurnLeaveTheLastWholeSetAndUndoNothingOfTheOther) {
    const QStringList names = {QStringLiteral("Meter"), QStringLiteral("Volume"), QStringLiteral("Triggerlevel")};
    TRegistry first(path());
    TRegistry second(path());
    // Both objects open the key before either saves, so neither has seen the other's values when
    // its own turn comes.
    ASSERT_TRUE(first.OpenKey(optionsKey, true));
    ASSERT_TRUE(second.OpenKey(optionsKey, true));
    for (const QString& name : names) {
        ASSERT_TRUE(first.WriteInteger(name, 1));
        ASSERT_TRUE(second.WriteInteger(name, 2));
    }
    ASSERT_TRUE(first.WriteInteger(QStringLiteral("First"), 1));
    ASSERT_TRUE(second.WriteInteger(QStringLiteral("Second"), 2));
    // The order decides the result. first saves its values of 1, then second saves and overwrites
    // the shared names with 2. second must apply its own changes to the file as it is at that
    // moment: writing out the state it loaded at the start would lose the value named First.
    ASSERT_TRUE(first.CloseKey());
    ASSERT_TRUE(second.CloseKey());

    TRegistry fresh(path());
    ASSERT_TRUE(fresh.OpenKey(optionsKey, false));
    for (const QString& name : names) {
        qint32 value = 0;
        EXPECT_TRUE(fresh.ReadInteger(name, value));
        EXPECT_EQ(value, 2) << name.toStdString();
    }
    qint32 value = 0;
    // These two names were each written by one object alone, so finding both shows that the later
    // save merged instead of replacing.
    EXPECT_TRUE(fresh.ReadInteger(QStringLiteral("First"), value));
    EXPECT_TRUE(fresh.ReadInteger(QStringLiteral("Second"), value));
}

TEST_F(RegistryTest, DeletingWithACopyKeepsTheFileAsItWasFirst) {
    const QString copy = path() + QStringLiteral(".old");
    {
        TRegistry reg(path());
        ASSERT_TRUE(reg.OpenKey(optionsKey, true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 1));
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrand\\Another program"), true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Its own"), 1));
        // A key outside the subtree, opened last and without values, so that leaving the block
        // saves it and the deletion has something it must spare.
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Elsewhere"), true));
    }
    const QByteArray before = fileBytes(path());
    // An older copy at the same name must give way, or it would pass for the state just before
    // this deletion.
    putFile(copy, "an older copy");
    {
        WarningCatcher warnings;
        TRegistry reg(path());
        EXPECT_TRUE(reg.DeleteKeyKeepingCopy(QStringLiteral("\\Software\\nestrand")));
        // The copy holds the whole file as it was before the deletion, including the keys of other
        // programs below the same parent.
        EXPECT_EQ(fileBytes(copy), before);
        EXPECT_TRUE(warnings.all().contains(copy)) << warnings.all().toStdString();
        EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\nestrand")));
        EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software\\Elsewhere")));
    }
    {
        // Nothing to delete: no copy is made and nothing is said.
        ASSERT_TRUE(QFile::remove(copy));
        WarningCatcher warnings;
        TRegistry reg(path());
        // The key went in the block before, so there is nothing to keep a copy of. An unneeded
        // copy would also overwrite the useful one from the real deletion.
        EXPECT_FALSE(reg.DeleteKeyKeepingCopy(QStringLiteral("\\Software\\nestrand")));
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_TRUE(warnings.all().isEmpty()) << warnings.all().toStdString();
    }
    // A link planted at the copy's name is replaced, not written through.
    const QString victim = m_dir.filePath(QStringLiteral("victim"));
    putFile(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, copy));
    TRegistry reg(path());
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrand"), true));
    ASSERT_TRUE(reg.CloseKey());
    // The registry has changed since the first copy, so the expected content has to be read again
    // before deleting.
    const QByteArray again = fileBytes(path());
    EXPECT_TRUE(reg.DeleteKeyKeepingCopy(QStringLiteral("\\Software\\nestrand")));
    EXPECT_EQ(fileBytes(victim), QByteArray("precious"));
    // Comparing content alone would not be enough, as reading goes through a link. The copy must
    // be a regular file of its own, which means the link was replaced.
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(fileBytes(copy), again);

    // No copy, no deletion.
    ASSERT_TRUE(QFile::remove(copy));
    // Creates a folder at the copy's name with a file in it. A folder that is not empty can be
    // neither removed like a file nor replaced by a rename, so making the copy is bound to fail.
    putFile(copy + QStringLiteral("/in the way"), "a folder where the copy goes");
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrand"), true));
    ASSERT_TRUE(reg.CloseKey());
    WarningCatcher warnings;
    EXPECT_FALSE(reg.DeleteKeyKeepingCopy(QStringLiteral("\\Software\\nestrand")));
    // The copy comes first and the deletion depends on it. In the opposite order, a failed copy
    // would leave the user without the key and without a way back.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software\\nestrand")));
    EXPECT_TRUE(warnings.all().contains(QStringLiteral("could not keep a copy"))) << warnings.all().toStdString();
}

// Covers the variable set to an absolute path, not set, and set to a relative path, which the XDG
// rules say to ignore; the last two fall back to .config in the home folder.
TEST(RegistryPath, FollowsXdgConfigHome) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(TRegistry::DefaultPath(), QStringLiteral("/somewhere/config/gainbird/registry.reg"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistry::DefaultPath(), QDir::homePath() + QStringLiteral("/.config/gainbird/registry.reg"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(TRegistry::DefaultPath(), QDir::homePath() + QStringLiteral("/.config/gainbird/registry.reg"));
    // A null array means the variable was not set at all, as opposed to set but empty, and the two
    // are restored differently. The checks above use EXPECT, so a failing one does not skip this
    // and leave the changed variable to the tests that follow.
    if (saved.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", saved);
    }
}

}  // namespace
