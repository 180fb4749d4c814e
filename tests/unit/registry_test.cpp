// The per-user registry: its text file, the read rules of the settings store, subtree deletion, atomic writes
// and what happens to a file that is no registry text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "registry.h"

namespace {

const QString optionsKey = QStringLiteral("\\Software\\nestrand\\Gainbird\\1.0");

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

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Collects the warnings a registry prints while it is in scope.
class WarningCatcher {
public:
    WarningCatcher() {
        s_messages.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_messages << text; });
    }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;
    [[nodiscard]] QString all() const { return s_messages.join(QLatin1Char('\n')); }

private:
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    [[nodiscard]] QString path() const { return m_dir.filePath(QStringLiteral("gainbird/registry.reg")); }

    QTemporaryDir m_dir;
};

TEST_F(RegistryTest, EveryTypeSurvivesTheFileAndIsWrittenInTheEditorsForm) {
    struct Raw {
        const char* name;
        DWORD type;
        QByteArray data;
    };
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
        TRegistry reg(path());
        ASSERT_TRUE(reg.OpenKey(optionsKey, true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 42));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Negative"), -1));
        ASSERT_TRUE(reg.WriteBool(QStringLiteral("Trigger"), true));
        ASSERT_TRUE(reg.WriteString(QStringLiteral("Filename"), QStringLiteral("/tmp/a \\ \"b\".wav")));
        const unsigned char rate[2] = {0x44, 0xac};
        ASSERT_TRUE(reg.WriteBinaryData(QStringLiteral("samplerate"), rate, 2));
        for (const Raw& raw : raws) {
            ASSERT_TRUE(reg.WriteRaw(QString::fromUtf8(raw.name), raw.type, raw.data)) << raw.name;
        }
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrand\\Empty key"), true));
        reg.CloseKey();
    }

    const QString text = QString::fromUtf8(fileBytes(path()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\n\n"))) << text.toStdString();
    for (const char* line : {
             "[HKEY_CURRENT_USER\\Software]\n",
             "[HKEY_CURRENT_USER\\Software\\nestrand]\n",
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
    for (const Raw& raw : raws) {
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
}

enum class Read { Integer, Bool, String, Binary };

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
            QString value = QStringLiteral("old");
            EXPECT_EQ(fresh.ReadString(QStringLiteral("v"), value), c.ok);
            if (c.ok) {
                EXPECT_EQ(value, c.text);
            }
            break;
        }
        case Read::Binary: {
            unsigned char buffer[2] = {0xaa, 0xbb};
            EXPECT_EQ(fresh.ReadBinaryData(QStringLiteral("v"), buffer, 2), c.ok);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 2), c.bytes);
            break;
        }
    }
    if (!c.ok) {
        EXPECT_FALSE(fresh.ErrorText().isEmpty());
    }
}

const QByteArray ab("\xaa\xbb", 2);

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
        std::string name = param.param.what;
        for (char& c : name) {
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
    EXPECT_FALSE(reg.OpenKey(optionsKey, false));
    EXPECT_FALSE(reg.WriteString(QStringLiteral("Filename"), QStringLiteral("x")));
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Filename' nicht setzen"));
    // A key that could not be opened reads like missing values, and opening it created nothing.
    qint32 number = 0;
    EXPECT_FALSE(reg.ReadInteger(QStringLiteral("Meter"), number));
    QString text = QStringLiteral("old");
    EXPECT_TRUE(reg.ReadString(QStringLiteral("Filename"), text));
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(RegistryTest, DeletingAKeyDeletesItsSubtreeOnly) {
    TRegistry reg(path());
    ASSERT_TRUE(reg.OpenKey(optionsKey, true));
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 1));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrand\\Other\\Deep"), true));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\nestrandish"), true));
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Keep"), 7));
    ASSERT_TRUE(reg.OpenKey(optionsKey, false));

    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\software\\NESTRAND")));
    // The open key went with its ancestor: writing to it fails rather than bringing it back.
    EXPECT_FALSE(reg.WriteInteger(QStringLiteral("Meter"), 2));

    TRegistry fresh(path());
    EXPECT_FALSE(fresh.KeyExists(QStringLiteral("\\Software\\nestrand")));
    EXPECT_FALSE(fresh.KeyExists(optionsKey));
    EXPECT_FALSE(fresh.KeyExists(QStringLiteral("\\Software\\nestrand\\Other\\Deep")));
    EXPECT_TRUE(fresh.KeyExists(QStringLiteral("\\Software")));
    ASSERT_TRUE(fresh.OpenKey(QStringLiteral("\\Software\\nestrandish"), false));
    qint32 keep = 0;
    EXPECT_TRUE(fresh.ReadInteger(QStringLiteral("Keep"), keep));
    EXPECT_EQ(keep, 7);
    EXPECT_FALSE(fresh.DeleteKey(QStringLiteral("\\Software\\nestrand")));
    EXPECT_FALSE(fresh.DeleteKey(QStringLiteral("\\")));
}

TEST_F(RegistryTest, AFailingWriteLeavesTheFileWithTheValuesWrittenBefore) {
    TRegistry reg(path());
    ASSERT_TRUE(reg.OpenKey(optionsKey, true));
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 3));
    const QByteArray before = fileBytes(path());
    // A directory where the temporary file goes makes the write fail, also for root.
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral(".tmp")));

    EXPECT_FALSE(reg.WriteInteger(QStringLiteral("Volume"), 4));
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Volume' nicht setzen"));
    EXPECT_FALSE(reg.DeleteKey(optionsKey));
    EXPECT_EQ(fileBytes(path()), before);
    DWORD type = 0;
    int size = 0;
    EXPECT_FALSE(reg.ValueType(QStringLiteral("Volume"), type, size));

    TRegistry fresh(path());
    ASSERT_TRUE(fresh.OpenKey(optionsKey, false));
    qint32 meter = 0;
    EXPECT_TRUE(fresh.ReadInteger(QStringLiteral("Meter"), meter));
    EXPECT_EQ(meter, 3);
}

TEST_F(RegistryTest, ARegularFileInPlaceOfTheDirectoryFailsEveryChange) {
    putFile(m_dir.filePath(QStringLiteral("blocker")), "not a directory");
    TRegistry reg(m_dir.filePath(QStringLiteral("blocker/registry.reg")));
    EXPECT_FALSE(reg.OpenKey(optionsKey, true));
    EXPECT_FALSE(reg.WriteBool(QStringLiteral("Trigger"), true));
    EXPECT_EQ(reg.ErrorText(), QStringLiteral("Konnte Daten für 'Trigger' nicht setzen"));
    EXPECT_EQ(fileBytes(m_dir.filePath(QStringLiteral("blocker"))), QByteArray("not a directory"));
}

TEST_F(RegistryTest, AGarbledFileIsKeptAsBrokenAndTheHiveStartsEmpty) {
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
        putFile(path() + QStringLiteral(".broken"), "an older broken file");
        WarningCatcher warnings;
        TRegistry reg(path());
        EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software"), false));
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_EQ(fileBytes(path() + QStringLiteral(".broken")), bytes);
        EXPECT_TRUE(warnings.all().contains(path() + QStringLiteral(".broken"))) << warnings.all().toStdString();
        // The next save starts a fresh file.
        ASSERT_TRUE(reg.OpenKey(optionsKey, true));
        ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Meter"), 1));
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
    EXPECT_TRUE(reg.ReadString(QString(), text2));
    EXPECT_EQ(text2, QStringLiteral("default"));
    EXPECT_TRUE(reg.ReadString(QStringLiteral("Path"), text2));
    EXPECT_EQ(text2, QStringLiteral("%USERPROFILE%"));
    unsigned char rate[2] = {0, 0};
    EXPECT_TRUE(reg.ReadBinaryData(QStringLiteral("samplerate"), rate, 2));
    EXPECT_EQ(rate[0] | (rate[1] << 8), 22050);
    DWORD type = 0;
    int size = 0;
    EXPECT_FALSE(reg.ValueType(QStringLiteral("Gone"), type, size));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Old")));

    // Our next write keeps the names' spelling and the values.
    ASSERT_TRUE(reg.WriteInteger(QStringLiteral("Volume"), 0));
    const QString written = QString::fromUtf8(fileBytes(path()));
    EXPECT_TRUE(written.contains(QStringLiteral("[HKEY_CURRENT_USER\\SOFTWARE\\Nestrand\\Gainbird\\1.0]\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("@=\"default\"\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("\"Path\"=hex(2):25,00,55,00")));
}

TEST(RegistryPath, FollowsXdgConfigHome) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(TRegistry::DefaultPath(), QStringLiteral("/somewhere/config/gainbird/registry.reg"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistry::DefaultPath(), QDir::homePath() + QStringLiteral("/.config/gainbird/registry.reg"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(TRegistry::DefaultPath(), QDir::homePath() + QStringLiteral("/.config/gainbird/registry.reg"));
    if (saved.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", saved);
    }
}

}  // namespace
