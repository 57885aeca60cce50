#include "provider/MemoryEstimate.h"

#include "automation/FileFormat.h"
#include "docx/Estimate.h"
#include "docx/Package.h"
#include "odf/Package.h"
#include "rtf/Engine.h"
#include "stories/ZipPackage.h"

namespace provider {

ReadAhead::ReadAhead() : m_kept(std::make_unique<stories::ReadAhead>()) {}

ReadAhead::~ReadAhead() = default;

void ReadAhead::Clear()
{
    m_kept->Clear();
}

std::uint64_t EstimatedMemory(const std::filesystem::path& path, const word::ChangeCost& change)
{
    switch (word::SniffFormat(path)) {
    // An OpenDocument text by its parts' sizes, at the costliest change (as the engine counts).
    case word::Format::OpenDocumentText: return odf::EstimatedMemory(path);
    // An RTF document by how much of it is text, recorded or not as the change says.
    case word::Format::RichText: return rtf::EstimatedMemory(path, change.recorded);
    default: return docx::EstimatedMemory(path, change);
    }
}

std::string MemorySize(std::uint64_t bytes)
{
    return docx::MemorySize(bytes);
}

} // namespace provider
