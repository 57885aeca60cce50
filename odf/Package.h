#pragma once

// An OpenDocument text package over the shared zip package: the stored "mimetype"
// entry that names it a text (or a text template), the manifest, and the two parts
// the engine reads and changes, content.xml and styles.xml. Every other entry, the
// manifest and mimetype included, is copied byte for byte on save.

#include "stories/ZipPackage.h"

#include <pugixml.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace odf {

using stories::Limits;

// The memory changing the document is estimated to take, from its zip directory; 0 when
// the file is no package that could be opened.
std::uint64_t EstimatedMemory(const std::filesystem::path& path);

class Package {
public:
    // Throws word::Error saying what the file is when it cannot be used (see ZipPackage),
    // and when it is another kind of OpenDocument, encrypted, or lacks its content.
    static std::unique_ptr<Package> Open(const std::filesystem::path& path, const Limits& limits = {});

    const std::filesystem::path& Path() const { return m_zip->Path(); }
    std::string Quoted() const { return m_zip->Quoted(); }
    stories::ZipPackage& Zip() { return *m_zip; }

    pugi::xml_document& Content() { return m_zip->Xml(kContent); }
    // Empty (no document element) when the package has no styles part.
    pugi::xml_document& Styles();
    bool HasStyles() const { return m_hasStyles; }
    // The settings part, parsed; none when there is none.
    pugi::xml_node Settings();

    void ContentChanged() { m_zip->MarkChanged(kContent); }
    void StylesChanged() { m_zip->MarkChanged(kStyles); }
    files::PendingSave SaveAs(const std::filesystem::path& path) { return m_zip->SaveAs(path); }

    static constexpr const char* kContent = "content.xml";
    static constexpr const char* kStyles = "styles.xml";

private:
    explicit Package(std::unique_ptr<stories::ZipPackage> zip) : m_zip(std::move(zip)) {}
    void Check();

    std::unique_ptr<stories::ZipPackage> m_zip;
    bool m_hasStyles = false;
    pugi::xml_document m_noStyles;
};

// The namespaces of OpenDocument by the prefixes this engine names elements with. A part
// that binds one of them to another prefix, or makes it the default namespace, is brought
// to these names when read (an untouched part is still copied as it was).
void UseStandardPrefixes(pugi::xml_document& xml);

} // namespace odf
