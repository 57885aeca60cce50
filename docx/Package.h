#pragma once

// An OOXML package as a set of parts: content types, relationships and the main
// part over the shared zip package (stories/ZipPackage.h), which reads, checks,
// parses and saves the parts, copying back byte for byte those nobody changed.

#include "docx/Error.h"
#include "stories/ZipPackage.h"

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace docx {

using stories::Limits;
using stories::MemorySize;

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
    files::PendingSave SaveAs(const std::filesystem::path& path);

private:
    Package();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace docx
