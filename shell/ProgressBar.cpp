#include "shell/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace shell {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent), m_text(QStringLiteral("Progress Bar"))
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void ProgressBar::SetValue(double percent)
{
    if (std::isnan(percent))
        percent = 0;
    m_value = std::clamp(percent, 0.0, 100.0);
    setValue(static_cast<int>(std::lround(m_value)));
}

void ProgressBar::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QString ProgressBar::text() const
{
    return m_text;
}

} // namespace shell
