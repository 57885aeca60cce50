/*
 * Opens and checks an OpenDocument text package before the engine uses it. The shared zip layer
 * opens the file with a format that estimates memory and names content.xml as the main entry.
 * Check then reads the mimetype, manifest and content in that order, and brings the namespace
 * prefixes of content.xml and styles.xml to the standard ones. It also records whether a styles
 * part exists. Styles and Settings hand out the parsed parts afterwards, and EstimatedMemory gives
 * the same estimate from a path alone.
 */
#include "odf/Package.h"

#include "automation/WordAutomation.h"
#include "stories/XmlWalk.h"

#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace odf {

namespace {

const char* const kManifest = "META-INF/manifest.xml";
const char* const kSettings = "settings.xml";
const char* const kTextType = "application/vnd.oasis.opendocument.text";
const char* const kTemplateType = "application/vnd.oasis.opendocument.text-template";

// What one byte of parsed XML may cost while a document is changed, as for .docx: the
// tree, the text model and its edits, the written part.
constexpr std::uint64_t kMemoryPerXmlByte = 18;

const std::pair<const char*, const char*> kNamespaces[] = {
    {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
    {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
    {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
    {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
    {"field", "urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0"},
    {"config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0"},
};

// Twice the file's bytes plus 18 for each declared byte of the four XML parts, where a part the
// directory does not declare adds nothing; e.g. a 100000-byte file whose parts declare 500000
// bytes gives 200000 + 9000000 = 9200000.
std::uint64_t Estimate(const stories::ZipDirectory& zip)
{
    std::uint64_t xml = 0;
    for (const char* part : {Package::kContent, Package::kStyles, kManifest, kSettings})
        xml += zip.Declared(part).value_or(0);
    return 2 * zip.FileBytes() + kMemoryPerXmlByte * xml;
}

stories::PackageFormat TextFormat()
{
    stories::PackageFormat format;
    format.aDocument = "an OpenDocument text";
    format.accepted = "only .odt and .ott documents can be changed by this engine";
    format.estimate = Estimate;
    // The main entry is content.xml whatever the directory holds.
    format.mainEntry = [](const stories::ZipDirectory&) { return std::string(Package::kContent); };
    return format;
}


} // namespace

// Only declarations on the root element are looked at. For each standard namespace the root is
// searched for another binding of the same URI, and every element and attribute name under that
// binding is renamed to the standard prefix.
void UseStandardPrefixes(pugi::xml_document& xml)
{
    pugi::xml_node root = xml.document_element();
    std::map<std::string, std::string> renamed; // "p:" (or "" for the default) -> "text:"
    std::vector<std::pair<std::string, std::string>> declare;
    for (const auto& [prefix, uri] : kNamespaces) {
        const std::string own = std::string("xmlns:") + prefix;
        // Already bound to its standard prefix: nothing to rename for this namespace.
        if (std::strcmp(root.attribute(own.c_str()).value(), uri) == 0)
            continue;
        if (root.attribute(own.c_str()))
            continue; // the standard prefix means something else here: left as it is
        // Takes the first root declaration bound to this URI; an ordinary attribute that merely
        // has the URI as its value is passed over.
        for (pugi::xml_attribute a : root.attributes()) {
            const std::string_view name = a.name();
            if (std::strcmp(a.value(), uri) != 0)
                continue;
            if (name == "xmlns")
                renamed[""] = std::string(prefix) + ":";
            else if (name.starts_with("xmlns:"))
                renamed[std::string(name.substr(6)) + ":"] = std::string(prefix) + ":";
            else
                continue;
            declare.emplace_back(own, uri);
            break;
        }
    }
    // Nothing bound elsewhere: the tree is left untouched.
    if (renamed.empty())
        return;
    // The standard declarations are added next to the old ones, which stay, so both the renamed
    // names and any untouched ones still resolve.
    for (const auto& [name, uri] : declare)
        root.append_attribute(name.c_str()) = uri.c_str();
    // Gives the new name, or empty to keep the name. An unprefixed name maps through the default
    // namespace only for elements, because unprefixed attributes belong to no namespace; e.g. with
    // the text URI as default, element "p" becomes "text:p" while attribute "id" stays, and with
    // xmlns:t bound to it "t:p" becomes "text:p".
    auto rename = [&](const char* name, bool element) -> std::string {
        const char* colon = std::strchr(name, ':');
        if (!colon) {
            const auto byDefault = renamed.find("");
            return element && byDefault != renamed.end() ? byDefault->second + name : std::string();
        }
        const auto found = renamed.find(std::string(name, colon + 1));
        return found == renamed.end() ? std::string() : found->second + (colon + 1);
    };
    stories::WalkAll(root, [&](pugi::xml_node node) {
        if (std::string to = rename(node.name(), true); !to.empty())
            node.set_name(to.c_str());
        for (pugi::xml_attribute a : node.attributes()) {
            // Namespace declarations are not renamed, so the old bindings stay as they were.
            if (std::strncmp(a.name(), "xmlns", 5) == 0)
                continue;
            if (std::string to = rename(a.name(), false); !to.empty())
                a.set_name(to.c_str());
        }
    });
}

std::unique_ptr<Package> Package::Open(const std::filesystem::path& path, const Limits& limits)
{
    // Check runs before the package is handed out; its failures reach the caller from here.
    std::unique_ptr<Package> package(new Package(stories::ZipPackage::Open(path, limits, TextFormat())));
    package->Check();
    return package;
}

void Package::Check()
{
    stories::ZipPackage& zip = *m_zip;
    const std::optional<std::string> mimetype = zip.RawEntry("mimetype", 256);
    // Without a type entry, a package holding [Content_Types].xml is reported as a Word document
    // and any other as damaged.
    if (!mimetype) {
        if (zip.HasEntry("[Content_Types].xml"))
            zip.Fail("is a Word document (Office Open XML), not an OpenDocument text.");
        zip.Damaged("is not an OpenDocument text: its package names no type (it has no \"mimetype\" entry).");
    }
    std::string type = *mimetype;
    // Trailing newlines, carriage returns and spaces are dropped, so a type written with a final
    // newline still matches.
    while (!type.empty() && (type.back() == '\n' || type.back() == '\r' || type.back() == ' '))
        type.pop_back();
    // Another OpenDocument kind is named by its suffix, e.g.
    // "application/vnd.oasis.opendocument.spreadsheet" gives "an OpenDocument spreadsheet"; any
    // other type is quoted, cut to 80 characters.
    if (type != kTextType && type != kTemplateType) {
        const std::string prefix = "application/vnd.oasis.opendocument.";
        if (type.compare(0, prefix.size(), prefix) == 0)
            zip.Fail("is an OpenDocument " + type.substr(prefix.size()) + ", not a text document.");
        zip.Damaged("is not an OpenDocument text: its package says it is \"" + type.substr(0, 80) + "\".");
    }
    if (!zip.HasEntry(kManifest))
        zip.Damaged("is damaged: its package has no manifest (META-INF/manifest.xml).");
    const pugi::xml_node manifest = zip.Xml(kManifest).document_element();
    // An entry carrying encryption data anywhere in the manifest marks the whole package as
    // encrypted.
    for (pugi::xml_node entry : manifest.children()) {
        if (entry.child("manifest:encryption-data"))
            zip.Fail("is encrypted with a password; only documents without a password to open can be changed.",
                     word::ErrorKind::Encrypted);
    }
    if (!zip.HasEntry(kContent))
        zip.Damaged("is damaged: its content (content.xml) is missing.");
    pugi::xml_document& content = zip.Xml(kContent);
    // Prefixes are made standard before the body is looked up, so content that binds the office
    // namespace to another prefix still passes.
    UseStandardPrefixes(content);
    if (!content.document_element().child("office:body").child("office:text"))
        zip.Damaged("is damaged: its content holds no text body.");
    // A styles part is optional; its absence is remembered so Styles can answer the empty document
    // instead.
    m_hasStyles = zip.HasEntry(kStyles);
    if (m_hasStyles)
        UseStandardPrefixes(zip.Xml(kStyles));
    zip.ForgetUnparsed();
}

pugi::xml_document& Package::Styles()
{
    return m_hasStyles ? m_zip->Xml(kStyles) : m_noStyles;
}

pugi::xml_node Package::Settings()
{
    if (!m_zip->HasEntry(kSettings))
        return {};
    return m_zip->Xml(kSettings).document_element();
}

std::uint64_t EstimatedMemory(const std::filesystem::path& path)
{
    // A file whose zip directory cannot be read gives 0.
    const auto zip = stories::ZipDirectory::OfFile(path);
    return zip ? Estimate(*zip) : 0;
}

} // namespace odf
