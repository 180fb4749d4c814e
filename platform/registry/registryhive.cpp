/*
 * Keeps registry keys as nested name maps and finds them one path part at a time, each part by a
 * lookup that ignores case. Plain lookups and deletion descend through walk; createKey makes its
 * own descent so that it can check the limits before inserting anything. m_keyCount rises with
 * each key made and falls by the size of each deleted subtree, so the limit check needs no
 * traversal.
 */
#include "registryhive.h"

#include <QtEndian>
#include <utility>

namespace {

// The key reached from `key` by the first `count` parts, or nullptr.
template <typename Key>
Key* walk(Key* key, const QList<QStringView>& parts, qsizetype count) {
    // A count of 0 returns `key` itself, which is how the empty path gives the root.
    for (qsizetype i = 0; i < count && key != nullptr; ++i) {
        const auto child = key->subkeys.find(parts.at(i));
        key = child == key->subkeys.end() ? nullptr : child->second.get();
    }
    return key;
}

// Counts `key` itself too: a key with two childless subkeys gives 3.
int countKeys(const RegistryKey& key) {
    int count = 1;
    for (const auto& entry : key.subkeys) {
        count += countKeys(*entry.second);
    }
    return count;
}

// One buffer serves the whole traversal: each key appends its name and cuts it off again at
// `mark`, so `visit` must copy the path to keep it.
void visitBelow(const RegistryKey& key, QString& path,
                const std::function<void(const QString& path, const RegistryKey& key)>& visit) {
    for (const auto& entry : key.subkeys) {
        const RegistryKey& child = *entry.second;
        const qsizetype mark = path.size();
        if (!path.isEmpty()) {
            path += QLatin1Char('\\');
        }
        path += child.name;
        visit(path, child);
        visitBelow(child, path, visit);
        path.truncate(mark);
    }
}

}  // namespace

void RegistryKey::setValue(const QString& valueName, DWORD type, const QByteArray& data) {
    // The lookup ignores case, so setting "VOLUME" where "Volume" exists replaces only its type
    // and data.
    auto found = values.find(valueName);
    if (found == values.end()) {
        found = values.emplace(valueName, RegistryValue{valueName, type, data}).first;
    }
    found->second.type = type;
    found->second.data = data;
}

QStringList RegistryHive::splitPath(const QString& path) {
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The parts are views, so `path` must outlive them unchanged.
QList<QStringView> RegistryHive::partsOf(const QString& path) {
    QList<QStringView> parts;
    for (const QStringView part : QStringView(path).tokenize(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        parts << part;
    }
    return parts;
}

QByteArray RegistryHive::textBytes(const QString& text) {
    // Zero-filled with room for one more unit, so the terminator is already in place: "ab" becomes
    // 61 00 62 00 00 00.
    QByteArray data((text.size() + 1) * 2, '\0');
    qToLittleEndian<char16_t>(text.utf16(), text.size(), data.data());
    return data;
}

const RegistryKey* RegistryHive::findKey(const QString& path) const {
    const QList<QStringView> parts = partsOf(path);
    return walk(&m_root, parts, parts.size());
}

RegistryKey* RegistryHive::findKey(const QString& path) {
    const QList<QStringView> parts = partsOf(path);
    return walk(&m_root, parts, parts.size());
}

RegistryKey* RegistryHive::createKey(const QString& path, KeyTrail* trail) {
    const QList<QStringView> parts = partsOf(path);
    if (parts.size() > kMaxKeyDepth) {
        return nullptr;
    }
    // Find what exists first, so that a refused key leaves no part of its path behind. The parts this path shares
    // with the trail's, compared as text, need no lookup.
    RegistryKey* key = &m_root;
    qsizetype depth = 0;
    std::vector<RegistryKey*> walked;
    if (trail != nullptr) {
        // This comparison is exact, so a part that differs only in case ends the shortcut and goes
        // through the map lookup below.
        while (depth < parts.size() && depth < trail->parts.size() && parts.at(depth) == trail->parts.at(depth)) {
            key = trail->keys.at(static_cast<std::size_t>(depth));
            walked.push_back(key);
            ++depth;
        }
    }
    for (; depth < parts.size(); ++depth) {
        const auto child = key->subkeys.find(parts.at(depth));
        if (child == key->subkeys.end()) {
            break;
        }
        key = child->second.get();
        walked.push_back(key);
    }
    // With 99999 keys held, a path lacking one key passes and one lacking two is refused. A path
    // that exists in full adds nothing and passes even at the limit.
    if (m_keyCount + (parts.size() - depth) > kMaxKeys) {
        return nullptr;
    }
    for (; depth < parts.size(); ++depth) {
        auto made = std::make_unique<RegistryKey>();
        made->name = parts.at(depth).toString();
        QString name = made->name;
        key = key->subkeys.emplace(std::move(name), std::move(made)).first->second.get();
        walked.push_back(key);
        ++m_keyCount;
    }
    if (trail != nullptr) {
        trail->path = path;  // shares the text the parts point into
        trail->parts = parts;
        // These pointers stay good while the maps grow, since each key has its own allocation.
        trail->keys = std::move(walked);
    }
    return key;
}

bool RegistryHive::deleteKey(const QString& path) {
    const QList<QStringView> parts = partsOf(path);
    if (parts.isEmpty()) {
        return false;
    }
    RegistryKey* parent = walk(&m_root, parts, parts.size() - 1);
    if (parent == nullptr) {
        return false;
    }
    const auto found = parent->subkeys.find(parts.last());
    if (found == parent->subkeys.end()) {
        return false;
    }
    // Must come before the erase, which destroys the subtree being counted.
    m_keyCount -= countKeys(*found->second);
    parent->subkeys.erase(found);
    return true;
}

const RegistryValue* RegistryHive::value(const QString& keyPath, const QString& name) const {
    const RegistryKey* key = findKey(keyPath);
    if (key == nullptr) {
        return nullptr;
    }
    const auto found = key->values.find(QStringView(name));
    // The pointer leads into the map, so it lasts until this value or its key is deleted.
    return found == key->values.end() ? nullptr : &found->second;
}

bool RegistryHive::setValue(const QString& keyPath, const QString& name, DWORD type, const QByteArray& data) {
    RegistryKey* key = findKey(keyPath);
    if (key == nullptr) {
        return false;
    }
    key->setValue(name, type, data);
    return true;
}

bool RegistryHive::deleteValue(const QString& keyPath, const QString& name) {
    RegistryKey* key = findKey(keyPath);
    return key != nullptr && key->values.erase(name) > 0;
}

void RegistryHive::forEachKey(const std::function<void(const QString& path, const RegistryKey& key)>& visit) const {
    QString path;
    visit(path, m_root);
    visitBelow(m_root, path, visit);
}
