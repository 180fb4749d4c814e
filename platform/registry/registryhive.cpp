#include "registryhive.h"

QStringList RegistryHive::splitPath(const QString& path) {
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QByteArray RegistryHive::textBytes(const QString& text) {
    QByteArray data;
    data.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        data.append(static_cast<char>(c.unicode() & 0xFF));
        data.append(static_cast<char>(c.unicode() >> 8));
    }
    data.append(2, '\0');
    return data;
}

bool RegistryHive::keyExists(const QString& path) const {
    const QString key = mapKey(path);
    return key.isEmpty() || m_keys.contains(key);
}

RegistryKey& RegistryHive::createKey(const QString& path) {
    const QStringList parts = splitPath(path);
    QStringList sofar;
    for (const QString& part : parts) {
        sofar << part;
        const QString key = joinPath(sofar).toLower();
        if (!m_keys.contains(key)) {
            // A missing key below an existing one takes the given spelling of its own name only.
            const auto parent = m_keys.constFind(joinPath(sofar.mid(0, sofar.size() - 1)).toLower());
            const QString parentPath = parent != m_keys.constEnd() ? parent->path : QString();
            m_keys.insert(key, RegistryKey{parentPath.isEmpty() ? part : parentPath + QLatin1Char('\\') + part, {}});
        }
    }
    const QString key = joinPath(parts).toLower();
    if (key.isEmpty() && !m_keys.contains(key)) {
        m_keys.insert(key, RegistryKey{});
    }
    return m_keys[key];
}

bool RegistryHive::deleteKey(const QString& path) {
    const QString key = mapKey(path);
    if (key.isEmpty() || !m_keys.contains(key)) {
        return false;
    }
    const QString below = key + QLatin1Char('\\');
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it.key() == key || it.key().startsWith(below)) {
            it = m_keys.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

const RegistryValue* RegistryHive::value(const QString& keyPath, const QString& name) const {
    const auto key = m_keys.constFind(mapKey(keyPath));
    if (key == m_keys.constEnd()) {
        return nullptr;
    }
    const auto found = key->values.constFind(name.toLower());
    return found == key->values.constEnd() ? nullptr : &*found;
}

bool RegistryHive::setValue(const QString& keyPath, const QString& name, DWORD type, const QByteArray& data) {
    if (!keyExists(keyPath)) {
        return false;
    }
    RegistryKey& key = createKey(keyPath);
    RegistryValue& value = key.values[name.toLower()];
    if (value.name.isEmpty()) {
        value.name = name;
    }
    value.type = type;
    value.data = data;
    return true;
}

bool RegistryHive::deleteValue(const QString& keyPath, const QString& name) {
    const auto key = m_keys.find(mapKey(keyPath));
    return key != m_keys.end() && key->values.remove(name.toLower()) > 0;
}

QList<const RegistryKey*> RegistryHive::keys() const {
    // Sorting by lower-case path puts every key right after its parent's subtree begins: "a" < "a\b".
    // A sibling whose name sorts below the backslash ("a b" < "a\b") may come between a key and its
    // children, which the text format does not mind.
    QList<const RegistryKey*> result;
    for (const RegistryKey& key : m_keys) {
        if (!key.path.isEmpty() || !key.values.isEmpty()) {
            result << &key;
        }
    }
    return result;
}

bool RegistryHive::isEmpty() const {
    return keys().isEmpty();
}
