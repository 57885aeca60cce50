#pragma once

// "Word.Application" with its back ends: the built-in engines for the Office Open
// XML, OpenDocument text and RTF documents they read, LibreOffice for the others
// (.doc, .dot).
// The application it hands out does not know its document until
// Documents.Open; it chooses the back end there and goes through it from then on.

#include "provider/BuiltinProvider.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace provider {

enum class Engine {
    Auto, // by the document's format
    Builtin, // the built-in engines only; other formats fail as they report them
    LibreOffice, // every document through LibreOffice
};

struct RoutingOptions {
    Engine engine = Engine::Auto;
    std::filesystem::path soffice; // empty: the installed office
    std::chrono::milliseconds timeLimit = std::chrono::minutes(5); // per document in LibreOffice
    EngineSettings limits = {}; // of the built-in engine
    // The LibreOffice back end's module; empty: the one installed with the program.
    std::filesystem::path libreOfficeModule = {};
    // An office already running to work in instead of starting offices (libreoffice::Options).
    std::string sharedOffice = {};
};

// Whether this build has the LibreOffice back end.
bool LibreOfficeBuiltIn();

class OfficeRun;

class RoutingProvider : public BuiltinProvider {
public:
    explicit RoutingProvider(RoutingOptions options = {}, QString processRoot = QStringLiteral("/proc"));
    ~RoutingProvider() override;

    std::shared_ptr<word::Application> CreateObject() override;

    // Ends the offices started so far (a run is over); the next document starts a new one.
    void EndOffices();
    // How many offices were started (restarts after a time-out or a crash included).
    int OfficesStarted() const;
    // The process groups of the running offices.
    std::vector<long> OfficeProcessGroups() const;

private:
    std::shared_ptr<OfficeRun> Run();

    RoutingOptions m_options;
    mutable std::mutex m_mutex;
    std::shared_ptr<OfficeRun> m_run;
    int m_endedOffices = 0;
};

} // namespace provider
