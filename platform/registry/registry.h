// The per-user registry (HKEY_CURRENT_USER) that the settings store reads and writes.
//
// The hive lives in one text file, by default $XDG_CONFIG_HOME/gainbird/registry.reg (~/.config/... when
// XDG_CONFIG_HOME is unset), in the registry editor's export format (registryfile.h), so a person can read and
// edit it.
//
// Lifecycle: construct (nothing is read yet), OpenKey, reads and writes, CloseKey; the object may be reused
// and may live as long as its owner; destroying it closes the open key. Every call runs on the calling thread
// and finishes before it returns.
//
// OpenKey reads the file afresh. Changes (a created key, written values) are kept in memory while the key is
// open and go to disk once, when the key is closed (CloseKey, the next OpenKey, DeleteKey or the destructor):
// under a lock file beside the file (registry.reg.lock, QLockFile) the file is read again, the changes are
// applied to what it holds now, and the whole file is written through QSaveFile (a temporary file with a
// unique name, flushed, renamed over the file; a symbolic link in the file's place is followed to the file it
// names, and the file keeps its mode). So a failing write leaves the file as it was, and two programs saving
// at once each leave a complete set of their values, one after the other, never half of each.
//
// A missing file is an empty hive. A file that cannot be read, or is no regular file (a fifo, a folder, a
// device such as /dev/zero, also through a symbolic link) or is larger than kMaxFileBytes, is read as empty
// without waiting for it and without reading more than the bound, and it is never written over: changes then
// fail. A file that is no registry text (also one whose keys nest deeper than the hive allows) is renamed beside
// itself to registry.reg.broken (replacing an older one) so the user keeps it, and the hive starts empty. Each
// of these is reported once per object: a warning naming the file goes to standard error.
//
// Errors are values: each call returns false on failure and leaves its reason in ErrorText().
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "registryhive.h"

class TRegistry {
public:
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    explicit TRegistry(QString filePath = DefaultPath());
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;
    TRegistry(TRegistry&&) = default;
    TRegistry& operator=(TRegistry&&) = delete;

    [[nodiscard]] static QString DefaultPath();
    [[nodiscard]] QString FilePath() const { return m_filePath; }

    // Opens Key: from the root when it begins with a backslash, else below the open key. The key open before
    // is closed first, and OpenKey fails when its changes cannot be written. CanCreate creates Key and every
    // missing key above it (written when the key is closed). False when it does not exist and !CanCreate, or
    // when it cannot be created; no key is open then.
    bool OpenKey(const QString& Key, bool CanCreate);
    // Writes the changes made while the key was open and closes it, also when they cannot be written; false
    // then, with ErrorText() "Konnte Daten für '<name>' nicht setzen" for the first value not written (or
    // "Could not create key '<path>'" when only a key was to be made). True when nothing was changed.
    bool CloseKey();
    [[nodiscard]] QString CurrentPath() const { return m_currentPath; }

    // Writes to the open key. False, with ErrorText() "Konnte Daten für '<name>' nicht setzen", when no key is
    // open, the key was deleted meanwhile, or the name holds a control character.
    bool WriteInteger(const QString& Name, qint32 Value);         // REG_DWORD
    bool WriteBool(const QString& Name, bool Value);              // REG_DWORD 1 or 0
    bool WriteString(const QString& Name, const QString& Value);  // REG_SZ: UTF-16LE text, terminating NUL
    bool WriteBinaryData(const QString& Name, const void* Buffer, int BufSize);  // REG_BINARY
    // Any type and size, as a hand-edited file may hold it.
    bool WriteRaw(const QString& Name, DWORD Type, const QByteArray& Data);

    // Reads from the open key, its own changes included; with no key open every value is missing.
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
    // below it, at once. False when it does not exist, is the root, or the file cannot be written.
    bool DeleteKey(const QString& Key);
    // As DeleteKey, but first keeps the file as it was in registry.reg.old beside it (replacing an older copy)
    // and says so on standard error. Nothing is deleted when the copy cannot be made.
    bool DeleteKeyKeepingCopy(const QString& Key);
    [[nodiscard]] static QString CopyPath(const QString& filePath) { return filePath + QStringLiteral(".old"); }

    [[nodiscard]] bool KeyExists(const QString& Key);
    // Type and size in bytes of a value of the open key; false when it is missing.
    bool ValueType(const QString& Name, DWORD& type, int& size);
    // Type and bytes of a value of the open key, whatever they are; false when it is missing.
    bool ReadRaw(const QString& Name, DWORD& Type, QByteArray& Data);

    [[nodiscard]] QString ErrorText() const { return m_errorText; }

private:
    // A change made while a key is open: a key to create (name empty, no type) or a value to set.
    struct Change {
        QString keyPath;
        bool createsKey = false;
        QString name;
        DWORD type = REG_NONE;
        QByteArray data;
    };
    // What reading the file found.
    struct FileContents {
        bool readable = false;  // missing counts as readable and empty
        RegistryHive hive;
        QByteArray bytes;  // as read, for a copy
    };

    // Edits what the file holds; false, with the reason in `why`, to write nothing.
    using Edit = std::function<bool(FileContents& contents, QString& why)>;

    [[nodiscard]] FileContents readFile();
    [[nodiscard]] static bool apply(RegistryHive& hive, const Change& change);
    // m_hive := the file with the changes not yet written; false when the file is unreadable.
    bool refresh();
    // One read-modify-write of the file under the lock: false, with ErrorText() `failure` or the edit's
    // reason, when the lock cannot be had, the file cannot be read or written, or the edit refuses.
    bool update(const QString& failure, const Edit& edit);
    bool updateLocked(const Edit& edit, QString& why);
    bool save(const RegistryHive& hive);
    // Writes the pending changes; see CloseKey.
    bool flush();
    bool deleteKey(const QString& Key, bool keepCopy);
    bool writeCopy(const QByteArray& bytes);
    [[nodiscard]] QString absolutePath(const QString& key) const;
    bool writeValue(const QString& name, DWORD type, const QByteArray& data);
    const RegistryValue* readValue(const QString& name) const;
    bool fail(const QString& text);
    void report(const QString& text);

    QString m_filePath;
    RegistryHive m_hive;
    std::vector<Change> m_pending;
    bool m_keyOpen = false;
    QString m_currentPath;  // below HKEY_CURRENT_USER; "" is the root
    QString m_errorText;
    QSet<QString> m_reported;
};
