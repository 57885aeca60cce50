#pragma once

// Generates small OpenDocument text packages for tests: the stored mimetype first,
// a manifest, content.xml and styles.xml from the XML a test gives.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The xmlns declarations of the generated parts (office, style, text, table, draw, fo, svg,
// dc, xlink, field, loext).
std::string OdfNamespaces();

struct OdtSpec {
    std::string body; // inner XML of office:text
    std::string automaticStyles; // inner XML of content.xml's office:automatic-styles
    std::string styles; // inner XML of styles.xml's office:styles
    // inner XML of office:master-styles; empty: one "Standard" page style without header or footer
    std::string masterStyles;
    std::string settings; // inner XML of settings.xml's office:settings; empty: no settings part
    std::string mimetype = "application/vnd.oasis.opendocument.text";
    std::vector<std::pair<std::string, std::string>> extraEntries; // further files (pictures ...)
};

void WriteOdt(const std::filesystem::path& path, const OdtSpec& spec);

// The content.xml and styles.xml WriteOdt makes of a spec.
std::string OdtContent(const OdtSpec& spec);
std::string OdtStyles(const OdtSpec& spec);

} // namespace testsupport
