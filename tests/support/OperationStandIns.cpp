#include "tests/support/OperationStandIns.h"

#include "docx/Engine.h"

namespace testsupport {

std::shared_ptr<word::Application> EngineProvider::CreateObject()
{
    ++created;
    return docx::CreateApplication();
}

std::shared_ptr<word::Application> EngineProvider::GetObject()
{
    throw word::Error("No word processor is running.");
}

} // namespace testsupport
