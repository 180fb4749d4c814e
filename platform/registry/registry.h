// The per-user registry (HKEY_CURRENT_USER) that the settings store reads and writes.
//
// The hive lives in one text file, by default $XDG_CONFIG_HOME/gainbird/registry.reg (~/.config/... when
// XDG_CONFIG_HOME is unset), in the registry editor's export format (platform/registry/registryfile.h), so a person can
// read and edit it.
//
// Lifecycle: construct (nothing is read yet), OpenKey, reads and writes, CloseKey; the object may be reused
// and may live as long as its owner. Every call runs on the calling thread and finishes before it returns.
// OpenKey reads the file afresh, and every change (a created key, a written value, a deleted key) reads it
// again, applies the change and rewrites the whole file atomically: a temporary file beside it
// (registry.reg.tmp) is written, flushed to disk and renamed over it. So a failing write leaves the file as it
// was, with every value written before, and two objects on one file do not undo each other's changes.
//
// A missing file is an empty hive. A file that exists but cannot be read is also read as empty, but it is
// never written over: changes then fail. A file that is no registry text is renamed beside itself to
// registry.reg.broken (replacing an older one) so the user keeps it, a warning naming it goes to standard
// error, and the hive starts empty.
//
// Errors are values: each call returns false on failure and leaves its reason in ErrorText().
#pragma once

#include <QByteArray>
#include <QString>

#include "registryhive.h"

class TRegistry {
public:
    explicit TRegistry(QString filePath = DefaultPath());

    [[nodiscard]] static QString DefaultPath();
    [[nodiscard]] QString FilePath() const { return m_filePath; }

    // Opens Key: from the root when it begins with a backslash, else below the open key. CanCreate creates it
    // and every missing key above it (and writes the file). False when it does not exist and !CanCreate, or
    // when it could not be created; no key is open then.
    bool OpenKey(const QString& Key, bool CanCreate);
    void CloseKey();
    [[nodiscard]] QString CurrentPath() const { return m_currentPath; }

    // Writes to the open key. False, with ErrorText() "Konnte Daten für '<name>' nicht setzen", when no key is
    // open, the key was deleted meanwhile, or the file cannot be written.
    bool WriteInteger(const QString& Name, qint32 Value);         // REG_DWORD
    bool WriteBool(const QString& Name, bool Value);              // REG_DWORD 1 or 0
    bool WriteString(const QString& Name, const QString& Value);  // REG_SZ: UTF-16LE text, terminating NUL
    bool WriteBinaryData(const QString& Name, const void* Buffer, int BufSize);  // REG_BINARY
    // Any type and size, as a hand-edited file may hold it.
    bool WriteRaw(const QString& Name, DWORD Type, const QByteArray& Data);

    // Reads from the open key; with no key open every value is missing.
    // ReadInteger: the value must exist, be REG_DWORD and hold at most 4 bytes (fewer fill the low bytes).
    bool ReadInteger(const QString& Name, qint32& Value);
    // ReadBool: as ReadInteger; true for any non-zero number.
    bool ReadBool(const QString& Name, bool& Value);
    // ReadString: missing or empty reads as ""; else REG_SZ or REG_EXPAND_SZ, ending at the first NUL.
    bool ReadString(const QString& Name, QString& Value);
    // ReadBinaryData: missing is no error and leaves Buffer as it was; REG_SZ, REG_EXPAND_SZ, REG_DWORD or
    // more than BufSize bytes is an error; fewer bytes overwrite only the first bytes of Buffer.
    bool ReadBinaryData(const QString& Name, void* Buffer, int BufSize);

    // Deletes Key (from the root when it begins with a backslash, else below the open key) with every key
    // below it. False when it does not exist, is the root, or the file cannot be written.
    bool DeleteKey(const QString& Key);
    [[nodiscard]] bool KeyExists(const QString& Key);
    // Type and size in bytes of a value of the open key; false when it is missing.
    bool ValueType(const QString& Name, DWORD& type, int& size);
    // Type and bytes of a value of the open key, whatever they are; false when it is missing.
    bool ReadRaw(const QString& Name, DWORD& Type, QByteArray& Data);

    [[nodiscard]] QString ErrorText() const { return m_errorText; }

private:
    // Reads the file into m_hive; false when it exists but cannot be read (m_hive is then empty).
    bool load();
    // Writes m_hive to the file atomically.
    bool save();
    [[nodiscard]] QString absolutePath(const QString& key) const;
    bool writeValue(const QString& name, DWORD type, const QByteArray& data);
    const RegistryValue* readValue(const QString& name);
    bool fail(const QString& text);

    QString m_filePath;
    RegistryHive m_hive;
    bool m_keyOpen = false;
    QString m_currentPath;  // below HKEY_CURRENT_USER; "" is the root
    QString m_errorText;
};
