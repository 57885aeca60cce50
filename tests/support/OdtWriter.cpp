#include "tests/support/OdtWriter.h"

#include "tests/support/DocxWriter.h"

namespace testsupport {

std::string OdfNamespaces()
{
    return " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
           " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
           " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
           " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
           " xmlns:field=\"urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0\""
           " xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\"";
}

std::string OdtContent(const OdtSpec& spec)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content" + OdfNamespaces()
           + " office:version=\"1.3\"><office:automatic-styles>" + spec.automaticStyles
           + "</office:automatic-styles><office:body><office:text>" + spec.body
           + "</office:text></office:body></office:document-content>";
}

std::string OdtStyles(const OdtSpec& spec)
{
    const std::string masters
        = spec.masterStyles.empty() ? "<style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/>"
                                    : spec.masterStyles;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" + OdfNamespaces()
           + " office:version=\"1.3\"><office:styles>" + spec.styles
           + "</office:styles><office:automatic-styles><style:page-layout style:name=\"pm1\">"
             "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"29.7cm\"/>"
             "<style:header-style/><style:footer-style/></style:page-layout></office:automatic-styles>"
             "<office:master-styles>"
           + masters + "</office:master-styles></office:document-styles>";
}

void WriteOdt(const std::filesystem::path& path, const OdtSpec& spec)
{
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
                           " manifest:version=\"1.3\">"
                           "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\""
                           + spec.mimetype
                           + "\"/>"
                             "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                             "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>";
    std::vector<std::pair<std::string, std::string>> entries = {{"mimetype", spec.mimetype},
                                                                {"content.xml", OdtContent(spec)},
                                                                {"styles.xml", OdtStyles(spec)}};
    if (!spec.settings.empty()) {
        entries.emplace_back("settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-settings"
                                                 " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                                                 " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
                                                 " office:version=\"1.3\"><office:settings>"
                                                 + spec.settings + "</office:settings></office:document-settings>");
        manifest += "<manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>";
    }
    for (const auto& entry : spec.extraEntries) {
        entries.push_back(entry);
        manifest += "<manifest:file-entry manifest:full-path=\"" + entry.first + "\" manifest:media-type=\"\"/>";
    }
    entries.emplace_back("META-INF/manifest.xml", manifest + "</manifest:manifest>");
    WriteZip(path, entries, {"mimetype"});
}

} // namespace testsupport
