/*
 * Builds the Word application object by giving the shared automation layer an opener that turns
 * each path into an OpenDocument text document under these limits.
 */
#include "odf/Engine.h"

#include "odf/Document.h"
#include "stories/Engine.h"

namespace odf {

std::shared_ptr<word::Application> CreateApplication(const Limits& limits)
{
    stories::ModelSource source;
    source.open = [limits](const std::filesystem::path& path) -> std::shared_ptr<stories::Model> {
        return Document::Open(path, limits);
    };
    return stories::CreateApplication(std::move(source));
}

} // namespace odf
