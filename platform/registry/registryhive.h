// The per-user registry hive held in memory: a tree of keys below HKEY_CURRENT_USER, each with typed values.
//
// Key and value names compare without regard to case, as the registry does, and keep the spelling they were
// created with. A key path is relative to HKEY_CURRENT_USER; its parts are separated by backslashes, and
// empty parts (a leading, trailing or doubled backslash) are ignored, so "\Software\nestrand" and
// "Software\nestrand\" name the same key. The empty path is the root, which always exists.
//
// Each key holds only its own name, so memory and the time of each operation grow with the length of the path
// named, never with its square. Two bounds keep a hostile file from costing more than a small multiple of its
// size: keys nest at most kMaxKeyDepth levels (the Windows registry's own limit, far above any real key path),
// and a hive holds at most kMaxKeys keys. createKey refuses what would break either.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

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

// Orders names as the registry compares them, without regard to case. Transparent: a part of a path is looked
// up as a view into the path, without a copy.
struct RegistryNameOrder {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
};

struct RegistryKey {
    QString name;                                                                // as first created; "" for the root
    std::map<QString, RegistryValue, RegistryNameOrder> values;                  // by name, as first written
    std::map<QString, std::unique_ptr<RegistryKey>, RegistryNameOrder> subkeys;  // by name, as first created

    // Sets a value, keeping the spelling of a name already present.
    void setValue(const QString& valueName, DWORD type, const QByteArray& data);
};

class RegistryHive {
public:
    static constexpr int kMaxKeyDepth = 512;
    static constexpr int kMaxKeys = 100000;

    // The parts of a key path, empty parts dropped.
    [[nodiscard]] static QStringList splitPath(const QString& path);
    [[nodiscard]] static QString joinPath(const QStringList& parts) { return parts.join(QLatin1Char('\\')); }

    // A text as REG_SZ bytes: UTF-16LE with a terminating NUL.
    [[nodiscard]] static QByteArray textBytes(const QString& text);

    [[nodiscard]] bool keyExists(const QString& path) const { return findKey(path) != nullptr; }
    [[nodiscard]] const RegistryKey* findKey(const QString& path) const;
    // The keys on the path of the key created last, for a reader that creates many keys in a row: a path that
    // begins with the same parts is walked only from where the two part. Only valid while no key is deleted.
    struct KeyTrail {
        QString path;
        QList<QStringView> parts;        // into path
        std::vector<RegistryKey*> keys;  // the key of each part
    };

    // Creates the key and every missing key above it and returns it; nullptr when it would lie deeper than
    // kMaxKeyDepth or make the hive hold more than kMaxKeys keys (nothing is created then). `trail`, when given,
    // is used and then set to this key's path.
    RegistryKey* createKey(const QString& path, KeyTrail* trail = nullptr);
    // Removes the key and every key below it; false when it does not exist or is the root.
    bool deleteKey(const QString& path);

    [[nodiscard]] const RegistryValue* value(const QString& keyPath, const QString& name) const;
    // Sets a value of an existing key; false when the key does not exist.
    bool setValue(const QString& keyPath, const QString& name, DWORD type, const QByteArray& data);
    bool deleteValue(const QString& keyPath, const QString& name);

    // Calls `visit` for every key, the root first, parents before their children and siblings by lower-case
    // name, with the key's path as spelled at creation ("" for the root).
    void forEachKey(const std::function<void(const QString& path, const RegistryKey& key)>& visit) const;
    [[nodiscard]] bool isEmpty() const { return m_root.values.empty() && m_root.subkeys.empty(); }
    [[nodiscard]] int keyCount() const { return m_keyCount; }

private:
    [[nodiscard]] static QList<QStringView> partsOf(const QString& path);
    RegistryKey* findKey(const QString& path);

    RegistryKey m_root;
    int m_keyCount = 0;  // below the root
};
