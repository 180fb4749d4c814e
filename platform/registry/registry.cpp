/*
 * Keeps a tree of keys and typed values in one settings file that several programs may change.
 * m_hive is the copy in memory: value reads are answered from it, while writes go both into it and
 * into the m_pending queue. Closing a key, opening another or deleting one flushes that queue: the
 * file is locked, read again, changed and replaced as a whole. Value access therefore needs a
 * successful OpenKey first, and a write has reached the disk only once CloseKey has returned true.
 */
#include "registry.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "boundedfile.h"
#include "registryfile.h"

namespace {

// How long a change waits for another program's change of the same file to end.
constexpr int kLockWaitMs = 10000;

QString writeErrorText(const QString& name) {
    return QStringLiteral("Konnte Daten für '%1' nicht setzen").arg(name);
}

QString createErrorText(const QString& key) {
    return QStringLiteral("Could not create key '%1'").arg(key);
}

// Applied to new key paths and value names before they are queued. Covers 0x00 to 0x1F and 0x7F;
// tabs and line breaks are thus refused too.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// The file as a warning names it: a symbolic link together with what it points to.
QString shownName(const QString& path) {
    const QFileInfo info(path);
    return info.isSymLink() ? QStringLiteral("%1 (a link to %2)").arg(path, info.symLinkTarget()) : path;
}

// QLockFile's own wait sleeps 100 ms and more between tries; a save of the other program takes a few
// milliseconds, so the tries here come quicker.
bool takeLock(QLockFile& lock) {
    QDeadlineTimer deadline(kLockWaitMs);
    // tryLock(0) returns at once, so the waiting is done here: pauses of 1, 2, 4, 8, 16, 32 and
    // then 50 ms each.
    for (int pause = 1; !lock.tryLock(0); pause = std::min(2 * pause, 50)) {
        // Only LockFailedError means that somebody else holds the lock. Other errors, such as a
        // folder without write permission, would not go away by waiting.
        if (deadline.hasExpired() || lock.error() != QLockFile::LockFailedError) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(pause));
    }
    return true;
}

}  // namespace

TRegistry::TRegistry(QString filePath) : m_filePath(std::move(filePath)) {}

TRegistry::~TRegistry() {
    // A destructor cannot return the result, so a caller who needs to know whether the last
    // changes were written calls CloseKey first.
    static_cast<void>(CloseKey());
}

QString TRegistry::DefaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/gainbird/registry.reg");
}

// Warns once per distinct text and object. The file is read again on many calls, and the same
// trouble would otherwise be logged each time.
void TRegistry::report(const QString& text) {
    if (!m_reported.contains(text)) {
        m_reported.insert(text);
        qWarning().noquote() << text;
    }
}

// Besides the content, the result says whether the file may be replaced. A missing, blank or
// set-aside file counts as readable with an empty hive; one that could not be read or moved away
// does not, and updateLocked then refuses to save over it.
TRegistry::FileContents TRegistry::readFile() {
    FileContents contents;
    if (!QFileInfo::exists(m_filePath)) {
        contents.readable = true;
        return contents;
    }
    // Only a regular file is read, without waiting (a fifo) and never beyond the bound (/dev/zero).
    QString why;
    std::optional<QByteArray> bytes = readBoundedFile(m_filePath, kMaxFileBytes, &why);
    if (!bytes) {
        report(QStringLiteral("gainbird: cannot read the settings file %1 (%2); it is left as it is and the settings "
                              "start empty")
                   .arg(shownName(m_filePath), why));
        return contents;
    }
    contents.readable = true;
    if (bytes->trimmed().isEmpty()) {
        return contents;
    }
    RegistryFile::ReadResult result = RegistryFile::read(*bytes);
    if (result.ok) {
        contents.hive = std::move(result.hive);
        // The exact bytes are kept next to the parsed hive because deleteKey may store them as a
        // copy.
        contents.bytes = std::move(*bytes);
        return contents;
    }
    // Keep the garbled file for the user and start afresh.
    const QString broken = m_filePath + QStringLiteral(".broken");
    // QFile::rename does not overwrite an existing target, so an earlier .broken file has to go
    // first; only the latest one is kept.
    QFile::remove(broken);
    if (!QFile::rename(m_filePath, broken)) {
        report(QStringLiteral("gainbird: the settings file %1 is unreadable (%2) and could not be renamed to %3; it "
                              "is left as it is")
                   .arg(m_filePath, result.error, broken));
        contents.readable = false;
        return contents;
    }
    report(QStringLiteral("gainbird: the settings file %1 was unreadable (%2); it was kept as %3 and the settings "
                          "start empty")
               .arg(m_filePath, result.error, broken));
    return contents;
}

// Used for both m_hive and the hive read under the lock, so a queued change has the same effect in
// memory and in the file.
bool TRegistry::apply(RegistryHive& hive, const Change& change) {
    if (change.createsKey) {
        return hive.createKey(change.keyPath) != nullptr;
    }
    return hive.setValue(change.keyPath, change.name, change.type, change.data);
}

// Rebuilds m_hive from the file and replays the queue on top, so unsaved writes stay visible.
// Pointers obtained from readValue do not survive this call.
bool TRegistry::refresh() {
    FileContents contents = readFile();
    m_hive = std::move(contents.hive);
    for (const Change& change : m_pending) {
        static_cast<void>(apply(m_hive, change));  // what fails here fails again when it is written
    }
    return contents.readable;
}

bool TRegistry::update(const QString& failure, const Edit& edit) {
    QString why = failure;
    if (updateLocked(edit, why)) {
        return true;
    }
    // Memory goes back to what the file holds. Both callers have emptied m_pending by now, so
    // changes that were not saved vanish from m_hive as well.
    refresh();
    return fail(why);
}

// Reading, editing and saving happen under one lock, so a program that takes the same lock cannot
// slip a change in between and have it overwritten.
bool TRegistry::updateLocked(const Edit& edit, QString& why) {
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath())) {
        return false;
    }
    // A separate file carries the lock because save replaces the settings file itself. The folder
    // must exist before this, and the lock is released on every return.
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    if (!takeLock(lock)) {
        return false;
    }
    FileContents contents = readFile();
    // The order matters: an unreadable file stops before the edit, and a refused edit stops before
    // the save, leaving the file untouched. An edit may put a more exact message into why.
    if (!contents.readable || !edit(contents, why) || !save(contents.hive)) {
        return false;
    }
    // Taken over only after the commit, so m_hive never shows an edit that did not reach the file.
    m_hive = std::move(contents.hive);
    return true;
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader finds either the old
// content or the new, not half of one.
bool TRegistry::save(const RegistryHive& hive) {
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray bytes = RegistryFile::write(hive);
    // QSaveFile's commit does not report a failure of its own last flush (a full disk takes part of the last
    // block): flushed and synced here, every failure is seen before the file is put in place.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool TRegistry::flush() {
    if (m_pending.empty()) {
        return true;
    }
    // The queue is emptied before writing. If it were still filled, the refresh after a failure
    // would replay the lost changes into m_hive; they are dropped, not tried again later.
    const std::vector<Change> pending = std::exchange(m_pending, {});
    // Nothing reaches the file when the write fails, so the first value is the one whose write failed.
    const auto firstValue = std::find_if(pending.begin(), pending.end(), [](const Change& c) { return !c.createsKey; });
    // With the creation of K, then values A and B queued, the message names A; with only the
    // creation queued, it names K.
    const QString failure =
        firstValue != pending.end() ? writeErrorText(firstValue->name) : createErrorText(pending.front().keyPath);
    return update(failure, [&pending](FileContents& contents, QString& why) {
        // Another program may have changed the file since the key was opened: the changes go onto what it holds now.
        for (const Change& change : pending) {
            if (!apply(contents.hive, change)) {
                why = change.createsKey ? createErrorText(change.keyPath) : writeErrorText(change.name);
                return false;
            }
        }
        return true;
    });
}

bool TRegistry::writeCopy(const QByteArray& bytes) {
    const QString copy = CopyPath(m_filePath);
    // A new file with a unique name renamed over the copy's name: whatever stood there, also a symbolic link,
    // is replaced rather than written through.
    QTemporaryFile temporary(copy + QStringLiteral(".XXXXXX"));
    // The bytes are synced before the rename, so the copy's name does not come to stand for
    // content that is still unwritten. The temporary file lies in the same folder, which keeps the
    // rename within one file system.
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush() ||
        ::fsync(temporary.handle()) != 0 ||
        std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(copy).constData()) != 0) {
        return false;
    }
    // Automatic removal stays on until here, so that each failure above deletes the temporary
    // file.
    temporary.setAutoRemove(false);
    return true;
}

// A leading backslash, or no open key, means the path starts at the root. With A\B open, C becomes
// A\B\C, while \C is the C directly below the root.
QString TRegistry::absolutePath(const QString& key) const {
    if (key.startsWith(QLatin1Char('\\')) || !m_keyOpen) {
        return RegistryHive::joinPath(RegistryHive::splitPath(key));
    }
    return RegistryHive::joinPath(RegistryHive::splitPath(m_currentPath + QLatin1Char('\\') + key));
}

// Returns false so that callers can record the text and leave in one statement. Success does not
// clear the text here, so it is meaningful only right after a failed call.
bool TRegistry::fail(const QString& text) {
    m_errorText = text;
    return false;
}

bool TRegistry::OpenKey(const QString& Key, bool CanCreate) {
    // Must come before CloseKey, which clears the m_currentPath that a relative Key is resolved
    // against.
    const QString path = absolutePath(Key);
    // If the previous key's changes cannot be written, the new key is not opened and no key is
    // open afterwards.
    if (!CloseKey()) {
        return false;
    }
    const bool readable = refresh();
    if (m_hive.keyExists(path)) {
        m_keyOpen = true;
        m_currentPath = path;
        return true;
    }
    if (!CanCreate) {
        return fail(QStringLiteral("Key '%1' does not exist").arg(Key));
    }
    const Change create{path, true, {}, REG_NONE, {}};
    // Obstacles that can be seen now are reported here rather than at the later flush. The
    // creation itself is only queued; apply comes last because it alters m_hive.
    if (!readable || hasControlCharacter(path) || !QDir().mkpath(QFileInfo(m_filePath).absolutePath()) ||
        !apply(m_hive, create)) {
        return fail(createErrorText(Key));
    }
    m_pending.push_back(create);
    m_keyOpen = true;
    m_currentPath = path;
    return true;
}

// The key is closed even when writing fails; the result tells only whether the queued changes
// reached the file.
bool TRegistry::CloseKey() {
    const bool written = flush();
    m_keyOpen = false;
    m_currentPath.clear();
    return written;
}

// True means accepted in memory and queued. Later reads see the value at once, but a failure to
// write it shows up only in the call that flushes.
bool TRegistry::writeValue(const QString& name, DWORD type, const QByteArray& data) {
    if (!m_keyOpen || hasControlCharacter(name) || !m_hive.setValue(m_currentPath, name, type, data)) {
        return fail(writeErrorText(name));
    }
    m_pending.push_back(Change{m_currentPath, false, name, type, data});
    return true;
}

bool TRegistry::WriteInteger(const QString& Name, qint32 Value) {
    const auto number = static_cast<quint32>(Value);
    QByteArray data(4, '\0');
    // Lowest byte first, whatever the machine's own order: 258 is stored as 02 01 00 00 and -1 as
    // FF FF FF FF.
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
    // A negative length would make QByteArray look for a terminating zero instead. A null Buffer
    // is accepted with size 0 and stores an empty value.
    if (BufSize < 0 || (Buffer == nullptr && BufSize > 0)) {
        return fail(writeErrorText(Name));
    }
    return writeValue(Name, REG_BINARY, QByteArray(static_cast<const char*>(Buffer), BufSize));
}

bool TRegistry::WriteRaw(const QString& Name, DWORD Type, const QByteArray& Data) {
    return writeValue(Name, Type, Data);
}

// Null stands both for no open key and for no such value. The pointer leads into m_hive, so use it
// before anything changes or reloads the hive.
const RegistryValue* TRegistry::readValue(const QString& name) const {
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
    // Starts at the last, highest byte. Short data counts as having zero high bytes: 02 01 gives
    // 258, and empty data gives 0.
    for (qsizetype i = value->data.size() - 1; i >= 0; --i) {
        number = (number << 8) | static_cast<unsigned char>(value->data.at(i));
    }
    Value = static_cast<qint32>(number);
    return true;
}

bool TRegistry::ReadBool(const QString& Name, bool& Value) {
    // Read into a local first, so Value keeps the caller's default on failure. Any number other
    // than 0 counts as true.
    qint32 number = 0;
    if (!ReadInteger(Name, number)) {
        return false;
    }
    Value = number != 0;
    return true;
}

bool TRegistry::ReadString(const QString& Name, QString& Value) {
    const RegistryValue* value = readValue(Name);
    // Unlike in ReadInteger, a missing value is no error but reads as empty text. Empty data is
    // accepted before the type is looked at, so its type does not matter.
    if (value == nullptr || value->data.isEmpty()) {
        Value.clear();
        return true;
    }
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) {
        return fail(QStringLiteral("Value '%1' is not a text").arg(Name));
    }
    QString text;
    // Two bytes form one UTF-16 unit, low byte first: 41 00 is A. Text ends at the first zero unit
    // or at the end of the data, and an odd last byte is ignored.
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
    // Success with Buffer untouched, so the caller fills it with defaults beforehand.
    if (value == nullptr) {
        return true;
    }
    if (value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_DWORD) {
        return fail(QStringLiteral("Value '%1' is not binary data").arg(Name));
    }
    // Data that does not fit is refused, not cut off. Shorter data leaves the rest of Buffer as it
    // was; ValueType tells the stored size.
    if (value->data.size() > BufSize) {
        return fail(QStringLiteral("Value '%1' is larger than %2 bytes").arg(Name).arg(BufSize));
    }
    if (!value->data.isEmpty()) {
        std::memcpy(Buffer, value->data.constData(), static_cast<std::size_t>(value->data.size()));
    }
    return true;
}

bool TRegistry::DeleteKey(const QString& Key) {
    return deleteKey(Key, false);
}

bool TRegistry::DeleteKeyKeepingCopy(const QString& Key) {
    return deleteKey(Key, true);
}

bool TRegistry::deleteKey(const QString& Key, bool keepCopy) {
    const QString path = absolutePath(Key);
    if (path.isEmpty()) {
        return fail(QStringLiteral("The root key cannot be deleted"));
    }
    // Queued changes go first: the copy then contains them, and none is left to bring the deleted
    // key back at a later flush.
    if (!flush()) {
        return false;
    }
    const QString missing = QStringLiteral("Key '%1' does not exist").arg(Key);
    // Checked first, so that deleting from a file that is not there creates nothing, not even its folder.
    if (!refresh() || !m_hive.keyExists(path)) {
        return fail(missing);
    }
    return update(QStringLiteral("Could not delete key '%1'").arg(Key), [&](FileContents& contents, QString& why) {
        // The key was there a moment ago, but another program may have deleted it before the lock
        // was taken.
        if (!contents.hive.deleteKey(path)) {
            why = missing;
            return false;
        }
        if (keepCopy) {
            const QString copy = CopyPath(m_filePath);
            // The bytes were read under the lock still held, so the copy matches the state being
            // replaced. Without a copy the edit is refused and the key stays.
            if (!writeCopy(contents.bytes)) {
                report(QStringLiteral("gainbird: could not keep a copy of the settings file %1 as %2; %3 is not "
                                      "deleted")
                           .arg(m_filePath, copy, Key));
                return false;
            }
            report(QStringLiteral("gainbird: %1 is deleted from the settings file %2; the file as it was is kept as %3")
                       .arg(Key, m_filePath, copy));
        }
        return true;
    });
}

bool TRegistry::KeyExists(const QString& Key) {
    const QString path = absolutePath(Key);
    // Rereads the file, so keys made by other programs count, as do queued ones. No key needs to
    // be open, and an unreadable file counts as empty.
    refresh();
    return m_hive.keyExists(path);
}

// False comes without an error text and leaves type and size unchanged, so it can serve as a plain
// test for a value.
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
    // The caller gets its own QByteArray, which stays valid when m_hive is reloaded.
    Data = value->data;
    return true;
}
