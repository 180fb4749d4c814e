// The per-user registry hive held in memory: keys below HKEY_CURRENT_USER, each with typed values.
//
// Key and value names compare without regard to case, as the registry does, and keep the spelling they were
// created with. A key path is relative to HKEY_CURRENT_USER; its parts are separated by backslashes, and
// empty parts (a leading, trailing or doubled backslash) are ignored, so "\Software\nestrand" and
// "Software\nestrand\" name the same key. The empty path is the root, which always exists.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include "winmm.h"

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

struct RegistryValue {
    QString name;  // as first written; empty for the key's default value
    DWORD type = REG_NONE;
    QByteArray data;
};

struct RegistryKey {
    QString path;                         // as first created, parts joined by single backslashes
    QMap<QString, RegistryValue> values;  // by lower-case name
};

class RegistryHive {
public:
    // The parts of a key path, empty parts dropped.
    [[nodiscard]] static QStringList splitPath(const QString& path);
    [[nodiscard]] static QString joinPath(const QStringList& parts) { return parts.join(QLatin1Char('\\')); }

    // A text as REG_SZ bytes: UTF-16LE with a terminating NUL.
    [[nodiscard]] static QByteArray textBytes(const QString& text);

    [[nodiscard]] bool keyExists(const QString& path) const;
    // Creates the key and every missing key above it; returns the key.
    RegistryKey& createKey(const QString& path);
    // Removes the key and every key below it; false when it does not exist or is the root.
    bool deleteKey(const QString& path);

    [[nodiscard]] const RegistryValue* value(const QString& keyPath, const QString& name) const;
    // Sets a value of an existing key; false when the key does not exist.
    bool setValue(const QString& keyPath, const QString& name, DWORD type, const QByteArray& data);
    bool deleteValue(const QString& keyPath, const QString& name);

    // Every key, parents before their children (the root first, when it holds values or is the only key).
    [[nodiscard]] QList<const RegistryKey*> keys() const;
    [[nodiscard]] bool isEmpty() const;

private:
    [[nodiscard]] static QString mapKey(const QString& path) { return joinPath(splitPath(path)).toLower(); }
    // By lower-case path. The root ("") is created on demand.
    QMap<QString, RegistryKey> m_keys;
};
