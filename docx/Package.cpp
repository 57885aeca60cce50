/*
 * Opens a Word package over the shared zip package and keeps its content types, main part and
 * relationships. Open and Blank hand the zip layer a format whose estimate and main-entry hooks
 * read relationships straight from the zip's directory, before any part is parsed.
 * ReadContentTypes must run before FindMainPart, because the main part's type is looked up in the
 * overrides it fills. Relationships are cached per source part and dropped whenever a rels part is
 * marked changed or a part is added. AddRelationship and AddXmlPart edit parsed XML and mark it
 * changed, so saving writes those parts from their DOM.
 */
#include "docx/Package.h"

#include "docx/BlankPackage.h"
#include "docx/PartNames.h"

#include "automation/FileFormat.h"
#include "automation/WordAutomation.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>

namespace docx {

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, so "a" does not start with "ab".
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string LocalName(const char* name)
{
    // Drops a namespace prefix up to the first colon: "w:document" gives "document", and a name
    // with no colon comes back whole.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// What one byte of parsed XML may cost while a document is changed: the parsed
// tree (about 5 bytes a byte on short paragraphs), the text model and its edits,
// the written part. The most bench/memory_bench.py measured is 17.4, on one long
// paragraph of one run losing its letters; documents as Word writes them take 7-10.
constexpr std::uint64_t kMemoryPerXmlByte = 18;
// A relationships part larger than this is counted but not read for the estimate.
constexpr std::uint64_t kMaxEstimatedRelsBytes = 16u << 20;

bool IsOfficeDocument(const std::string& type)
{
    return std::any_of(std::begin(kOfficeDocumentTypes), std::end(kOfficeDocumentTypes),
                       [&](const char* t) { return type == t; });
}

// The package's relationships from its directory, external ones left out.
void DirectoryRelationships(const stories::ZipDirectory& zip, const std::string& source,
                            const std::function<void(pugi::xml_node)>& each)
{
    pugi::xml_document doc;
    // When ReadXml declines the rels part under the 16 MiB cap, the callback is never called, so
    // the estimate counts fewer parts instead of failing.
    if (!zip.ReadXml(RelsPartName(source), kMaxEstimatedRelsBytes, doc))
        return;
    for (const pugi::xml_node rel : doc.document_element().children()) {
        // The prefix is ignored, so "r:Relationship" counts too; only internal targets are passed
        // on.
        if (rel.type() == pugi::node_element && LocalName(rel.name()) == "Relationship"
            && std::string(rel.attribute("TargetMode").value()) != "External")
            each(rel);
    }
}

// The main part as the package's relationships name it, read ahead of the check at opening;
// empty when they cannot be read (the check and the opening then say why, in their order).
std::string MainEntryAhead(const stories::ZipDirectory& zip)
{
    std::string main;
    DirectoryRelationships(zip, "", [&](pugi::xml_node rel) {
        // Only the first office-document relationship is kept, as FindMainPart also stops at the
        // first.
        if (main.empty() && IsOfficeDocument(rel.attribute("Type").value()))
            main = ResolveTarget("", rel.attribute("Target").value());
    });
    return main;
}

// The estimate from a zip's directory: the file, its copy on save, and every part
// that opening parses (content types, relationships, the main part and the parts
// it relates to) times what a byte of XML costs.
std::uint64_t EstimateFromDirectory(const stories::ZipDirectory& zip)
{
    // A set, so a part reached twice is counted once; RelsPartName("") is the package's own rels.
    std::set<std::string> parts{kContentTypesPart, RelsPartName("")};
    const std::string mainPart = MainEntryAhead(zip);
    if (!mainPart.empty()) {
        parts.insert(mainPart);
        parts.insert(RelsPartName(mainPart));
        DirectoryRelationships(zip, mainPart, [&](pugi::xml_node rel) {
            const std::string part = ResolveTarget(mainPart, rel.attribute("Target").value());
            // Only targets ending in xml are parsed at opening, so images and other binaries add
            // nothing.
            if (Extension(part) == "xml")
                parts.insert(part);
        });
    }
    std::uint64_t xml = 0;
    for (const std::string& part : parts)
        xml += zip.Declared(part).value_or(0);
    // A part named but absent counts 0. For example, a 1 MB file declaring 3 MB of these XML parts
    // gives 2 + 18 × 3 = 56 MB.
    return 2 * zip.FileBytes() + kMemoryPerXmlByte * xml;
}

stories::PackageFormat WordFormat()
{
    stories::PackageFormat format;
    format.aDocument = "a Word document";
    format.accepted = "only .docx, .docm, .dotx and .dotm documents can be changed";
    format.estimate = EstimateFromDirectory;
    format.mainEntry = MainEntryAhead;
    // The element name whose absence from a part lets MayHoldTextBoxes answer false.
    format.textBoxMarker = "txbxContent";
    return format;
}

} // namespace

struct Package::Impl {
    std::unique_ptr<stories::ZipPackage> zip;
    // Keyed by the canonical source name, "" for the package; cleared whole, never per entry.
    std::map<std::string, std::vector<Relationship>> relationships; // by source part, as read
    std::map<std::string, std::string> defaults; // extension -> content type
    // Keys are lower-cased and without a leading slash, so lookups ignore case.
    std::map<std::string, std::string> overrides; // lower-case part name -> content type
    std::string mainPart;

    void ReadContentTypes();
    void FindMainPart();
};

void Package::Impl::ReadContentTypes()
{
    // Checked before Xml() is asked for the part, so the message names the missing list.
    if (!zip->HasEntry(kContentTypesPart))
        zip->Damaged("is not a Word document: its package has no list of content types ([Content_Types].xml).");
    const pugi::xml_node root = zip->Xml(kContentTypesPart).document_element();
    for (const pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string kind = LocalName(child.name());
        if (kind == "Default")
            defaults[word::AsciiLower(child.attribute("Extension").value())] = child.attribute("ContentType").value();
        else if (kind == "Override")
            overrides[word::AsciiLower(ResolveTarget("", child.attribute("PartName").value()))]
                = child.attribute("ContentType").value();
    }
}

void Package::Impl::FindMainPart()
{
    // Without _rels/.rels this is a null node whose children() is empty, so target stays empty and
    // the no-main-part message follows.
    const pugi::xml_node rels
        = zip->HasEntry("_rels/.rels") ? zip->Xml("_rels/.rels").document_element() : pugi::xml_node();
    std::string target;
    for (const pugi::xml_node rel : rels.children()) {
        if (rel.type() != pugi::node_element || LocalName(rel.name()) != "Relationship")
            continue;
        const std::string type = rel.attribute("Type").value();
        // External targets are skipped; the first internal office-document relationship wins.
        if (std::any_of(std::begin(kOfficeDocumentTypes), std::end(kOfficeDocumentTypes),
                        [&](const char* t) { return type == t; })
            && std::string(rel.attribute("TargetMode").value()) != "External") {
            target = ResolveTarget("", rel.attribute("Target").value());
            break;
        }
    }
    if (target.empty())
        zip->Damaged("is not a Word document: its package has no main document part.");
    if (!zip->HasEntry(target))
        zip->Damaged("is damaged: its main document part \"" + target + "\" is missing.");
    mainPart = zip->Canonical(target);
    // Looked up lower-cased, as ReadContentTypes stored the keys; no override leaves type empty,
    // which matches none of the tests below.
    const auto over = overrides.find(word::AsciiLower(mainPart));
    const std::string type = over != overrides.end() ? over->second : "";
    // Type tests run before the main part is parsed.
    if (type.find("spreadsheetml") != std::string::npos || type.find("ms-excel") != std::string::npos)
        zip->Damaged("is not a Word document but an Excel workbook.");
    if (type.find("presentationml") != std::string::npos || type.find("ms-powerpoint") != std::string::npos)
        zip->Damaged("is not a Word document but a PowerPoint presentation.");
    const pugi::xml_node root = zip->Xml(mainPart).document_element();
    // Some producers leave the main part to the generic XML default; its root then decides.
    if (type.find("wordprocessingml") == std::string::npos && type.find("ms-word") == std::string::npos
        && LocalName(root.name()) != "document")
        zip->Damaged("is not a Word document: its main part \"" + mainPart + "\" is not a word-processing document.");
}

Package::Package() : m_impl(std::make_unique<Impl>()) {}

Package::~Package() = default;

std::unique_ptr<Package> Package::Open(const fs::path& path, const Limits& limits)
{
    // new, not make_unique, because the constructor is private.
    std::unique_ptr<Package> package(new Package());
    Impl& impl = *package->m_impl;
    impl.zip = stories::ZipPackage::Open(path, limits, WordFormat());
    // Order matters: FindMainPart reads the overrides filled here.
    impl.ReadContentTypes();
    impl.FindMainPart();
    return package;
}

std::unique_ptr<Package> Package::Blank(const Limits& limits)
{
    std::unique_ptr<Package> package(new Package());
    Impl& impl = *package->m_impl;
    // The same checks as Open, over built-in bytes instead of a file.
    impl.zip = stories::ZipPackage::FromBytes("Document1.docx", BlankPackageBytes(), limits, WordFormat());
    impl.ReadContentTypes();
    impl.FindMainPart();
    return package;
}

const fs::path& Package::Path() const
{
    return m_impl->zip->Path();
}

std::string Package::MainPartName() const
{
    return m_impl->mainPart;
}

bool Package::HasPart(const std::string& partName) const
{
    return m_impl->zip->HasEntry(partName);
}

std::vector<std::string> Package::PartNames() const
{
    return m_impl->zip->EntryNames();
}

std::string Package::ContentType(const std::string& partName) const
{
    // "/Word/Document.xml" becomes "word/document.xml"; an override wins over the extension's
    // default, and neither gives an empty string.
    const std::string name = word::AsciiLower(StartsWith(partName, "/") ? partName.substr(1) : partName);
    if (auto it = m_impl->overrides.find(name); it != m_impl->overrides.end())
        return it->second;
    if (auto it = m_impl->defaults.find(Extension(name)); it != m_impl->defaults.end())
        return it->second;
    return {};
}

pugi::xml_document& Package::Xml(const std::string& partName)
{
    return m_impl->zip->Xml(partName);
}

bool Package::MayHoldTextBoxes(const std::string& partName) const
{
    return m_impl->zip->MayHoldTextBoxes(partName);
}

void Package::ForgetUnparsed()
{
    m_impl->zip->ForgetUnparsed();
}

void Package::MarkChanged(const std::string& partName)
{
    // Any changed rels part drops every cached list, ending the references Relationships handed
    // out.
    if (Extension(partName) == "rels")
        m_impl->relationships.clear();
    m_impl->zip->MarkChanged(partName);
}

const std::vector<Relationship>& Package::Relationships(const std::string& sourcePart)
{
    // "" stands for the package's own rels and is not canonicalised.
    const std::string source = sourcePart.empty() ? std::string() : m_impl->zip->Canonical(sourcePart);
    if (const auto known = m_impl->relationships.find(source); known != m_impl->relationships.end())
        return known->second;
    const std::string rels = RelsPartName(source);
    std::vector<Relationship> out;
    if (HasPart(rels)) {
        for (const pugi::xml_node rel : Xml(rels).document_element().children()) {
            if (rel.type() != pugi::node_element || LocalName(rel.name()) != "Relationship")
                continue;
            Relationship r;
            r.id = rel.attribute("Id").value();
            r.type = rel.attribute("Type").value();
            r.target = rel.attribute("Target").value();
            r.external = std::string(rel.attribute("TargetMode").value()) == "External";
            // External targets keep targetPart empty.
            if (!r.external)
                r.targetPart = m_impl->zip->Canonical(ResolveTarget(source, r.target));
            out.push_back(std::move(r));
        }
    }
    // The reference points into the map and lasts until MarkChanged of a rels part or AddXmlPart
    // clears it.
    return m_impl->relationships[source] = std::move(out);
}

std::string Package::AddRelationship(const std::string& sourcePart, const std::string& type, const std::string& target)
{
    const std::string source = sourcePart.empty() ? std::string() : m_impl->zip->Canonical(sourcePart);
    const std::string rels = RelsPartName(source);
    if (!HasPart(rels)) {
        // No override is added when the content types already give the rels type for this name,
        // e.g. through a Default for the rels extension.
        AddXmlPart(rels, ContentType(rels) == kRelsContentType ? std::string() : kRelsContentType);
        Xml(rels).append_child("Relationships").append_attribute("xmlns").set_value(kRelsNamespace);
    }
    pugi::xml_node root = Xml(rels).document_element();
    std::set<std::string> used;
    for (const pugi::xml_node rel : root.children())
        used.insert(rel.attribute("Id").value());
    std::string id;
    // Starts at the count of ids plus one: with rId1, rId2 and rId5 it tries rId4 first, then
    // counts up past any taken id.
    for (std::size_t n = used.size() + 1; id.empty() || used.count(id); ++n)
        id = "rId" + std::to_string(n);
    const std::string rootName = root.name();
    const auto colon = rootName.find(':');
    // Reuses the root's prefix so the element stays in its namespace: root "r:Relationships" gives
    // "r:Relationship".
    pugi::xml_node rel = root.append_child(
        ((colon == std::string::npos ? "" : rootName.substr(0, colon + 1)) + "Relationship").c_str());
    rel.append_attribute("Id").set_value(id.c_str());
    rel.append_attribute("Type").set_value(type.c_str());
    rel.append_attribute("Target").set_value(target.c_str());
    // This also clears the relationship cache, since the part is a rels part.
    MarkChanged(rels);
    return id;
}

void Package::AddXmlPart(const std::string& partName, const std::string& contentType)
{
    const std::string name = StartsWith(partName, "/") ? partName.substr(1) : partName;
    m_impl->zip->AddXml(name);
    // A new part may be a rels part whose source was cached with no relationships, so the cache is
    // dropped.
    m_impl->relationships.clear();
    if (contentType.empty())
        return;
    pugi::xml_node types = Xml(kContentTypesPart).document_element();
    const std::string rootName = types.name();
    const auto colon = rootName.find(':');
    pugi::xml_node over
        = types.append_child(((colon == std::string::npos ? "" : rootName.substr(0, colon + 1)) + "Override").c_str());
    // The attribute carries a leading slash, while the override key is lower-case without one, as
    // ReadContentTypes stores it.
    over.append_attribute("PartName").set_value(("/" + name).c_str());
    over.append_attribute("ContentType").set_value(contentType.c_str());
    m_impl->overrides[word::AsciiLower(name)] = contentType;
    MarkChanged(kContentTypesPart);
}

std::string Package::UnusedPartName(const std::string& pattern) const
{
    // With "word/header%d.xml" and header1 and header2 present, this returns "word/header3.xml";
    // without %d it is the pattern itself, or empty if taken.
    const auto at = pattern.find("%d");
    if (at == std::string::npos)
        return HasPart(pattern) ? std::string() : pattern;
    for (unsigned n = 1;; ++n) {
        std::string name = pattern.substr(0, at) + std::to_string(n) + pattern.substr(at + 2);
        if (!HasPart(name))
            return name;
    }
}

files::PendingSave Package::SaveAs(const fs::path& path)
{
    // Parts marked changed are written from their DOM; the rest are copied by the zip layer.
    return m_impl->zip->SaveAs(path);
}

} // namespace docx
