#pragma once

// ProgressBar1: a progress bar that shows a text of its own and keeps the exact
// fraction it was given.

#include <QProgressBar>

namespace shell {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    double Value() const { return m_value; }
    void SetValue(double percent);
    QString Text() const { return m_text; }
    void SetText(const QString& text);

    QString text() const override;

private:
    double m_value = 0;
    QString m_text;
};

} // namespace shell
