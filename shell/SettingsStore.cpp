#include "shell/SettingsStore.h"

#include "shell/AppTitle.h"

#include <QSettings>

namespace shell {

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kSettingsApplication,
                                             kSettingsApplication))
{
}

SettingsStore::SettingsStore(const QString& iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::Read(const QString& key, const QString& defaultValue) const
{
    const QString address = kProductName + QLatin1Char('/') + key;
    return m_settings->contains(address) ? m_settings->value(address).toString() : defaultValue;
}

void SettingsStore::Write(const QString& key, const QString& value)
{
    m_settings->setValue(kProductName + QLatin1Char('/') + key, value);
    m_settings->sync();
}

QString SettingsStore::Location() const
{
    return m_settings->fileName();
}

} // namespace shell
