#pragma once

// The per-user settings store: application "Marrowby", section "Quillmend", keys
// with text values. Reading never creates a key; writing replaces.

#include <QString>

#include <memory>

class QSettings;

namespace core {

class SettingsStore {
public:
    // The user's store in the platform's per-user location.
    SettingsStore();
    // A store kept in the given file (tests).
    explicit SettingsStore(const QString& iniFile);
    ~SettingsStore();

    QString Read(const QString& key, const QString& defaultValue) const;
    // Throws std::runtime_error when the store cannot be written.
    void Write(const QString& key, const QString& value);
    // Where the values live, for messages and documentation.
    QString Location() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

// A stored number read back: decimal text to a 16-bit signed integer. Throws
// std::runtime_error ("Type mismatch", "Overflow") when the text is no such number.
qint16 ToInteger16(const QString& text);

} // namespace core
