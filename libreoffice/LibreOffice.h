#pragma once

// The second back end: the automation interface over UNO, driving a headless
// LibreOffice of our own. Used for the formats the built-in engine cannot read
// (.doc, .dot, .rtf, .odt), or for every document when the user asks for it.

#include "automation/WordAutomation.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace files {
class ReplaceWitness;
}

namespace libreoffice {

// No office could be started or reached (not installed, broken, refused to start).
class OfficeUnavailable : public word::Error {
public:
    using word::Error::Error;
};

struct Options {
    // The office program; empty means the one installed with the system.
    std::filesystem::path soffice;
    // How long one document may take, from its opening to its end; past it the
    // office is ended and the document fails. Started again for the next one.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(5);
    // Told before each save takes a file's place (a run's journal); none: nobody.
    files::ReplaceWitness* witness = nullptr;
    // An office already running to work in, by its UNO connection ("pipe,name=..."), instead
    // of starting one: the office that a group of test programs shares. Nobody watches or
    // ends it here, so a document over its time is not stopped.
    std::string sharedOffice = {};
};

// The offices of one run: each is started by the first document that needs it
// and ended with the pool. A document being worked on holds one office; with
// several at once (parallel workers) there are as many offices.
class Pool;
std::shared_ptr<Pool> CreatePool(const Options& options = {});

// How many office processes were started so far (restarts included).
int OfficesStarted(const Pool& pool);
// The process groups of the offices running now (each office leads its own group).
std::vector<long> OfficeProcessGroups(const Pool& pool);

// A new application standing for Word; it takes an office from the pool at
// Documents.Open and gives it back at Quit (or when released).
std::shared_ptr<word::Application> CreateApplication(const std::shared_ptr<Pool>& pool);

// The office program used when Options::soffice is empty.
std::filesystem::path InstalledOffice();

} // namespace libreoffice
