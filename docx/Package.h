#pragma once

// An OOXML package as a set of parts. Parts are read from the zip on demand;
// XML parts are parsed once and kept; parts nobody changed are copied back byte
// for byte on save.

#include "docx/Error.h"

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace files {
class Committer;
class ReplaceWitness;
} // namespace files

namespace docx {

struct Limits {
    std::uint64_t maxPartBytes = 512ull << 20; // uncompressed size of one part
    std::uint64_t maxTotalBytes = 2048ull << 20; // all parts together
    std::uint64_t ratioFloorBytes = 1ull << 20; // ratio is checked only above this size
    std::uint64_t maxRatio = 1000; // uncompressed / compressed
    unsigned maxXmlDepth = 512; // element nesting in one XML part
    std::uint64_t maxEntries = 100000;
    std::uint64_t memoryBudget = 0; // what changing one document may take; 0: no budget
    std::chrono::milliseconds lockPatience{60000}; // waiting for another program's lock on the file
    const std::atomic<bool>* stop = nullptr; // raised: waits and saves give up, the file stays as it was
    // Given: a save over the opened file is written here and handed over to be
    // synced and renamed while the caller goes on; it asks the committer how it ended.
    files::Committer* committer = nullptr;
    // Told before each save takes a file's place (a run's journal); none: nobody.
    files::ReplaceWitness* witness = nullptr;
};

// The memory a document is estimated to take while it is opened, changed and
// saved, from the sizes its zip directory declares for the parts that are parsed
// (a part is refused when it unpacks to more than declared). 0 when the file is
// no zip package that could be opened.
std::uint64_t EstimatedMemory(const std::filesystem::path& path);

// A size as the messages give it ("812 MB", "3.1 GB").
std::string MemorySize(std::uint64_t bytes);

struct Relationship {
    std::string id;
    std::string type; // full relationship type URI
    std::string target; // as written
    std::string targetPart; // resolved part name without leading slash ("word/header1.xml"); empty when external
    bool external = false;
};

class Package {
public:
    // Throws Error describing what the file is when it cannot be used:
    // missing/unreadable, legacy .doc or encrypted package (OLE compound file),
    // not a zip, damaged zip, no main document part, limits exceeded.
    static std::unique_ptr<Package> Open(const std::filesystem::path& path, const Limits& limits = {});
    // A new document of one empty paragraph, named "Document1.docx", read from no file.
    static std::unique_ptr<Package> Blank(const Limits& limits = {});

    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::filesystem::path& Path() const;

    // Part names are zip entry names without a leading slash, e.g. "word/document.xml".
    std::string MainPartName() const; // the target of the officeDocument relationship
    bool HasPart(const std::string& partName) const;
    std::vector<std::string> PartNames() const;
    std::string ContentType(const std::string& partName) const; // from [Content_Types].xml

    // Parsed XML of a part (parsed on first use, with whitespace-only text kept).
    // Throws Error for unreadable, malformed or too deeply nested XML.
    pugi::xml_document& Xml(const std::string& partName);
    // False only when the part's XML, as it was read, holds no text box (no element
    // named txbxContent), so that a search for them may pass it by. New parts: true.
    bool MayHoldTextBoxes(const std::string& partName) const;
    // Lets go of the parts that opening unpacked (to check them) but nobody parsed yet;
    // a later Xml() unpacks its part again.
    void ForgetUnparsed();
    // The part will be serialised from its DOM on save.
    void MarkChanged(const std::string& partName);

    // Relationships of a part ("" for the package's own _rels/.rels), read once and kept
    // until a relationship or a part is added (the reference lasts until then).
    const std::vector<Relationship>& Relationships(const std::string& sourcePart);
    // Adds a relationship to the source part's rels (creating the rels part), returns its id.
    std::string AddRelationship(const std::string& sourcePart, const std::string& type, const std::string& target);
    // Adds a new XML part with its content-type override; the caller fills Xml(partName).
    void AddXmlPart(const std::string& partName, const std::string& contentType);
    // A part name not yet used, made from a pattern like "word/header%d.xml".
    std::string UnusedPartName(const std::string& pattern) const;

    // Writes the package to path atomically: a temporary file in the same folder,
    // flushed, then renamed over path. On failure path is untouched and
    // Error says why (read-only file or folder, disk full, held open by
    // another program through an owner/lock file beside it, changed by another
    // program since it was opened).
    //
    // The opened file is locked (flock) from Open until the package is saved over
    // it or goes; saving over it replaces it only while it is still the file that
    // was read (or, after such a save, the file written).
    void SaveAs(const std::filesystem::path& path);

private:
    Package();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace docx
