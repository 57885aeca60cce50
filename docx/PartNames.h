#pragma once

// The names of an OOXML package's parts: a relationship target resolved to the part
// it names, the relationships part of a part, and the names and types the package
// itself fixes.

#include "stories/ZipPackage.h"

#include <string>

namespace docx {

inline constexpr const char* kContentTypesPart = "[Content_Types].xml";
inline constexpr const char* kRelsContentType = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* kRelsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
// The main part's relationship, as transitional and as strict OOXML type it.
inline constexpr const char* kOfficeDocumentTypes[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
};

// A relationship target as a part name: relative to the source part's folder,
// "/" for the package root, ".." never climbing above the root.
std::string ResolveTarget(const std::string& sourcePart, std::string target);
// The part holding a part's relationships ("" for the package's own: "_rels/.rels").
std::string RelsPartName(const std::string& sourcePart);
using stories::Extension;

} // namespace docx
