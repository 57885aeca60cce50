#include "core/SettingsStore.h"

#include "core/AppTitle.h"

#include <QDir>
#include <QSettings>

#include <limits>
#include <stdexcept>

namespace core {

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
    if (!m_settings->contains(address))
        return defaultValue;
    const QVariant value = m_settings->value(address);
    // A hand-edited value with commas comes back from an ini file as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void SettingsStore::Write(const QString& key, const QString& value)
{
    m_settings->setValue(kProductName + QLatin1Char('/') + key, value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw std::runtime_error("The setting \"" + key.toStdString() + "\" could not be written to "
                                 + QDir::toNativeSeparators(m_settings->fileName()).toStdString() + ".");
}

QString SettingsStore::Location() const
{
    return m_settings->fileName();
}

qint16 ToInteger16(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool digitsOnly = !trimmed.isEmpty();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            digitsOnly = false;
    }
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!digitsOnly || (!ok && trimmed.size() < 3))
        throw std::runtime_error("Type mismatch");
    if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        throw std::runtime_error("Overflow");
    return static_cast<qint16>(value);
}

} // namespace core
