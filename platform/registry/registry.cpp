#include "registry.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <utility>

#include "registryfile.h"

namespace {

QString writeErrorText(const QString& name) {
    return QStringLiteral("Konnte Daten für '%1' nicht setzen").arg(name);
}

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace

TRegistry::TRegistry(QString filePath) : m_filePath(std::move(filePath)) {}

QString TRegistry::DefaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/gainbird/registry.reg");
}

bool TRegistry::load() {
    m_hive = RegistryHive();
    QFile file(m_filePath);
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("gainbird: cannot read the settings file %1 (%2); it is left as it is")
                                    .arg(m_filePath, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qWarning().noquote() << QStringLiteral("gainbird: cannot read the settings file %1 (%2); it is left as it is")
                                    .arg(m_filePath, file.errorString());
        return false;
    }
    file.close();
    if (bytes.trimmed().isEmpty()) {
        return true;
    }
    RegistryFile::ReadResult result = RegistryFile::read(bytes);
    if (result.ok) {
        m_hive = std::move(result.hive);
        return true;
    }
    // Keep the garbled file for the user and start afresh.
    const QString broken = m_filePath + QStringLiteral(".broken");
    QFile::remove(broken);
    if (!QFile::rename(m_filePath, broken)) {
        qWarning().noquote() << QStringLiteral(
                                    "gainbird: the settings file %1 is unreadable (%2) and could not be renamed to "
                                    "%3; it is left as it is")
                                    .arg(m_filePath, result.error, broken);
        return false;
    }
    qWarning().noquote() << QStringLiteral(
                                "gainbird: the settings file %1 was unreadable (%2); it was kept as %3 and the "
                                "settings start empty")
                                .arg(m_filePath, result.error, broken);
    return true;
}

bool TRegistry::save() {
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    const QString temporary = m_filePath + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray bytes = RegistryFile::write(m_hive);
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || file.error() != QFileDevice::NoError ||
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString TRegistry::absolutePath(const QString& key) const {
    if (key.startsWith(QLatin1Char('\\')) || !m_keyOpen) {
        return RegistryHive::joinPath(RegistryHive::splitPath(key));
    }
    return RegistryHive::joinPath(RegistryHive::splitPath(m_currentPath + QLatin1Char('\\') + key));
}

bool TRegistry::fail(const QString& text) {
    m_errorText = text;
    return false;
}

bool TRegistry::OpenKey(const QString& Key, bool CanCreate) {
    const QString path = absolutePath(Key);
    CloseKey();
    const bool readable = load();
    if (m_hive.keyExists(path)) {
        m_keyOpen = true;
        m_currentPath = path;
        return true;
    }
    if (!CanCreate) {
        return fail(QStringLiteral("Key '%1' does not exist").arg(Key));
    }
    if (!readable || hasControlCharacter(path)) {
        return fail(QStringLiteral("Could not create key '%1'").arg(Key));
    }
    m_hive.createKey(path);
    if (!save()) {
        load();
        return fail(QStringLiteral("Could not create key '%1'").arg(Key));
    }
    m_keyOpen = true;
    m_currentPath = path;
    return true;
}

void TRegistry::CloseKey() {
    m_keyOpen = false;
    m_currentPath.clear();
}

bool TRegistry::writeValue(const QString& name, DWORD type, const QByteArray& data) {
    if (!m_keyOpen || hasControlCharacter(name) || !load() || !m_hive.setValue(m_currentPath, name, type, data) ||
        !save()) {
        load();
        return fail(writeErrorText(name));
    }
    return true;
}

bool TRegistry::WriteInteger(const QString& Name, qint32 Value) {
    const auto number = static_cast<quint32>(Value);
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    }
    return writeValue(Name, REG_DWORD, data);
}

bool TRegistry::WriteBool(const QString& Name, bool Value) {
    return WriteInteger(Name, Value ? 1 : 0);
}

bool TRegistry::WriteString(const QString& Name, const QString& Value) {
    return writeValue(Name, REG_SZ, RegistryHive::textBytes(Value));
}

bool TRegistry::WriteBinaryData(const QString& Name, const void* Buffer, int BufSize) {
    if (BufSize < 0 || (Buffer == nullptr && BufSize > 0)) {
        return fail(writeErrorText(Name));
    }
    return writeValue(Name, REG_BINARY, QByteArray(static_cast<const char*>(Buffer), BufSize));
}

bool TRegistry::WriteRaw(const QString& Name, DWORD Type, const QByteArray& Data) {
    return writeValue(Name, Type, Data);
}

const RegistryValue* TRegistry::readValue(const QString& name) {
    return m_keyOpen ? m_hive.value(m_currentPath, name) : nullptr;
}

bool TRegistry::ReadInteger(const QString& Name, qint32& Value) {
    const RegistryValue* value = readValue(Name);
    if (value == nullptr) {
        return fail(QStringLiteral("Value '%1' does not exist").arg(Name));
    }
    if (value->type != REG_DWORD) {
        return fail(QStringLiteral("Value '%1' is not a number").arg(Name));
    }
    if (value->data.size() > 4) {
        return fail(QStringLiteral("Value '%1' is larger than 4 bytes").arg(Name));
    }
    quint32 number = 0;
    for (qsizetype i = value->data.size() - 1; i >= 0; --i) {
        number = (number << 8) | static_cast<unsigned char>(value->data.at(i));
    }
    Value = static_cast<qint32>(number);
    return true;
}

bool TRegistry::ReadBool(const QString& Name, bool& Value) {
    qint32 number = 0;
    if (!ReadInteger(Name, number)) {
        return false;
    }
    Value = number != 0;
    return true;
}

bool TRegistry::ReadString(const QString& Name, QString& Value) {
    const RegistryValue* value = readValue(Name);
    if (value == nullptr || value->data.isEmpty()) {
        Value.clear();
        return true;
    }
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) {
        return fail(QStringLiteral("Value '%1' is not a text").arg(Name));
    }
    QString text;
    for (qsizetype i = 0; i + 1 < value->data.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(value->data.at(i));
        const auto hi = static_cast<unsigned char>(value->data.at(i + 1));
        const auto unit = static_cast<char16_t>(lo | (hi << 8));
        if (unit == 0) {
            break;
        }
        text += QChar(unit);
    }
    Value = text;
    return true;
}

bool TRegistry::ReadBinaryData(const QString& Name, void* Buffer, int BufSize) {
    const RegistryValue* value = readValue(Name);
    if (value == nullptr) {
        return true;
    }
    if (value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_DWORD) {
        return fail(QStringLiteral("Value '%1' is not binary data").arg(Name));
    }
    if (value->data.size() > BufSize) {
        return fail(QStringLiteral("Value '%1' is larger than %2 bytes").arg(Name).arg(BufSize));
    }
    if (!value->data.isEmpty()) {
        std::memcpy(Buffer, value->data.constData(), static_cast<std::size_t>(value->data.size()));
    }
    return true;
}

bool TRegistry::DeleteKey(const QString& Key) {
    const QString path = absolutePath(Key);
    if (path.isEmpty()) {
        return fail(QStringLiteral("The root key cannot be deleted"));
    }
    if (!load()) {
        return fail(QStringLiteral("Could not delete key '%1'").arg(Key));
    }
    if (!m_hive.deleteKey(path)) {
        return fail(QStringLiteral("Key '%1' does not exist").arg(Key));
    }
    if (!save()) {
        load();
        return fail(QStringLiteral("Could not delete key '%1'").arg(Key));
    }
    return true;
}

bool TRegistry::KeyExists(const QString& Key) {
    const QString path = absolutePath(Key);
    load();
    return m_hive.keyExists(path);
}

bool TRegistry::ValueType(const QString& Name, DWORD& type, int& size) {
    const RegistryValue* value = readValue(Name);
    if (value == nullptr) {
        return false;
    }
    type = value->type;
    size = static_cast<int>(value->data.size());
    return true;
}

bool TRegistry::ReadRaw(const QString& Name, DWORD& Type, QByteArray& Data) {
    const RegistryValue* value = readValue(Name);
    if (value == nullptr) {
        return false;
    }
    Type = value->type;
    Data = value->data;
    return true;
}
