/*
 * Maps registry keys and values onto INI files through QSettings. Reads, writes and deletes each
 * open their own store on the file StoreFile picks, and build one escaped path from key and name.
 * Changes finish in SyncOrThrow, while readers treat a store with an error as holding nothing.
 */
#include "platform/qt/registry.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <mutex>

#include "platform/qt/ansi_text.h"

namespace orlo::platform {
namespace {

std::mutex override_mutex;
// Index 0 is the machine scope and 1 the user scope; an empty entry means the default file.
// Guarded by override_mutex.
std::string override_files[2];

QString StoreFile(RegistryRoot root) {
    int index = root == RegistryRoot::kLocalMachine ? 0 : 1;
    {
        std::lock_guard lock(override_mutex);
        if (!override_files[index].empty()) {
            return QFile::decodeName(QByteArray::fromStdString(override_files[index]));
        }
    }
    // Created only to learn where Qt puts the default file; the callers open that path themselves.
    QSettings defaults(
        QSettings::IniFormat,
        root == RegistryRoot::kLocalMachine ? QSettings::SystemScope : QSettings::UserScope,
        QStringLiteral("orlo"), QStringLiteral("registry"));
    return defaults.fileName();
}

// "/" and "\" separate groups in QSettings and "%" escapes; percent-encoding
// these three keeps every other character readable in the file.
QString Escape(const std::string& text) {
    QString escaped;
    for (QChar c : FromAnsi(text)) {
        if (c == u'/' || c == u'\\' || c == u'%') {
            // The code is written as two uppercase hex digits: "/" becomes %2F, "\" becomes %5C
            // and "%" becomes %25, so "a/b" stays one name.
            escaped += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// "\Software\Borland\Locales" becomes the group path Software/Borland/Locales.
QString GroupOf(const std::string& key) {
    QStringList parts;
    std::string part;
    // Runs one step past the end so that the last part is added too. Empty parts are skipped, so
    // leading, doubled and trailing backslashes make no difference: "\A\\B\" gives A/B.
    for (std::size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\') {
            if (!part.empty()) parts << Escape(part);
            part.clear();
        } else {
            part += key[i];
        }
    }
    return parts.join(u'/');
}

QString SettingKey(const std::string& key, const std::string& name) {
    QString group = GroupOf(key);
    // With an empty key the value sits at the top level, without a leading slash.
    return group.isEmpty() ? Escape(name) : group + u'/' + Escape(name);
}

void SyncOrThrow(QSettings& store) {
    // QSettings delays its writes; without this sync a failure would come up only in the
    // destructor, where no caller could learn of it.
    store.sync();
    if (store.status() != QSettings::NoError) {
        throw RegistryError("cannot write the registry store " +
                            QFile::encodeName(store.fileName()).toStdString());
    }
}

}  // namespace

std::optional<std::string> ReadRegistryValue(RegistryRoot root, const std::string& key,
                                             const std::string& name) {
    QSettings store(StoreFile(root), QSettings::IniFormat);
    if (store.status() != QSettings::NoError) return std::nullopt;
    QVariant value = store.value(SettingKey(key, name));
    if (!value.isValid()) return std::nullopt;
    // An unquoted value with commas, edited in by hand, reads as a list.
    if (value.typeId() == QMetaType::QStringList) {
        return ToAnsi(value.toStringList().join(u','));
    }
    return ToAnsi(value.toString());
}

bool RegistryKeyExists(RegistryRoot root, const std::string& key) {
    QSettings store(StoreFile(root), QSettings::IniFormat);
    if (store.status() != QSettings::NoError) return false;
    store.beginGroup(GroupOf(key));
    // allKeys also lists the values of subgroups, so a key that has only subkeys with values
    // exists. An empty key asks about the whole store.
    return !store.allKeys().isEmpty();
}

void WriteRegistryValue(RegistryRoot root, const std::string& key, const std::string& name,
                        const std::string& value) {
    QSettings store(StoreFile(root), QSettings::IniFormat);
    store.setValue(SettingKey(key, name), FromAnsi(value));
    SyncOrThrow(store);
}

bool DeleteRegistryValue(RegistryRoot root, const std::string& key, const std::string& name) {
    QSettings store(StoreFile(root), QSettings::IniFormat);
    const QString setting = SettingKey(key, name);
    if (!store.contains(setting)) return false;
    store.remove(setting);
    SyncOrThrow(store);
    return true;
}

void DeleteRegistryKey(RegistryRoot root, const std::string& key) {
    QSettings store(StoreFile(root), QSettings::IniFormat);
    const QString group = GroupOf(key);
    // QSettings takes an empty name in remove as everything in the current group, which here would
    // empty the whole store.
    if (group.isEmpty()) return;
    store.remove(group);
    SyncOrThrow(store);
}

void OverrideRegistryFile(RegistryRoot root, std::string path) {
    std::lock_guard lock(override_mutex);
    // StoreFile looks the path up for each operation, so the change applies from the next one.
    override_files[root == RegistryRoot::kLocalMachine ? 0 : 1] = std::move(path);
}

}  // namespace orlo::platform
