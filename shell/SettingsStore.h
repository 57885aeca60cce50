#pragma once

// The per-user settings store: application "Marrowby", section "Quillmend", keys
// with text values. Reading never creates a key; writing replaces.

#include <QString>

#include <memory>

class QSettings;

namespace shell {

class SettingsStore {
public:
    // The user's store in the platform's per-user location.
    SettingsStore();
    // A store kept in the given file (tests).
    explicit SettingsStore(const QString& iniFile);
    ~SettingsStore();

    QString Read(const QString& key, const QString& defaultValue) const;
    void Write(const QString& key, const QString& value);
    // Where the values live, for messages and documentation.
    QString Location() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace shell
