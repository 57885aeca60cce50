#pragma once

// The default stand-in for "Word.Application": new instances come from the built-in
// .docx engine; the running instance is a word processor this user already has
// open (LibreOffice, or Word under Wine), found among the user's processes.

#include "automation/WordAutomation.h"

#include <QString>

namespace provider {

class BuiltinProvider : public word::Provider {
public:
    // processRoot: where the process table is read from (tests point it elsewhere).
    explicit BuiltinProvider(QString processRoot = QStringLiteral("/proc"));

    std::shared_ptr<word::Application> CreateObject() override;
    // Answers "Microsoft Word" as its name; it cannot be driven.
    std::shared_ptr<word::Application> GetObject() override;

    // Whether a process of this user is a word processor that may hold documents open.
    bool WordProcessorRunning() const;

private:
    QString m_processRoot;
};

// Whether a program (its process name or first argument) is such a word processor.
bool IsWordProcessorProgram(const QString& program);

} // namespace provider
