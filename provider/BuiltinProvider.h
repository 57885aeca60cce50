#pragma once

// The default stand-in for "Word.Application": new instances come from the built-in
// .docx engine; the running instance is a word processor this user already has
// open (LibreOffice, or Word under Wine), found among the user's processes.

#include "automation/WordAutomation.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace files {
class Committer;
class ReplaceWitness;
} // namespace files

namespace provider {

// What a front asks of the instances it is handed.
struct EngineSettings {
    const std::atomic<bool>* stop = nullptr; // raised: waits and saves give up, files stay as they were
    files::Committer* committer = nullptr; // finishes the saves of the built-in engine (docx::Limits)
    files::ReplaceWitness* witness = nullptr; // told before any back end's save takes a file's place
};

class BuiltinProvider : public word::Provider {
public:
    // processRoot: where the process table is read from (tests point it elsewhere).
    explicit BuiltinProvider(QString processRoot = QStringLiteral("/proc"), EngineSettings settings = {});

    std::shared_ptr<word::Application> CreateObject() override;
    // Answers "Microsoft Word" as its name; it cannot be driven.
    std::shared_ptr<word::Application> GetObject() override;

    // Whether this user runs a word processor with a window, which may hold documents
    // open: offices without one (converters, servers for other programs) and offices
    // in another program's private profile are none a user could see or close.
    bool WordProcessorRunning() const;

private:
    QString m_processRoot;
    EngineSettings m_settings;
};

// An instance of the built-in .docx engine with these settings.
std::shared_ptr<word::Application> CreateBuiltinApplication(const EngineSettings& settings);
// An instance of the built-in OpenDocument text engine with these settings.
std::shared_ptr<word::Application> CreateOpenDocumentApplication(const EngineSettings& settings);
// An instance of the RTF engine with these settings.
std::shared_ptr<word::Application> CreateRtfApplication(const EngineSettings& settings);

// Whether a program (its process name or first argument) is such a word processor.
bool IsWordProcessorProgram(const QString& program);

} // namespace provider
