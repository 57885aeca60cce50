#include "libreoffice/Module.h"

namespace libreoffice {

namespace {

class ModuleImpl final : public Module {
public:
    std::shared_ptr<Pool> CreatePool(const Options& options) const override { return libreoffice::CreatePool(options); }
    std::shared_ptr<word::Application> CreateApplication(const std::shared_ptr<Pool>& pool) const override
    {
        return libreoffice::CreateApplication(pool);
    }
    int OfficesStarted(const Pool& pool) const override { return libreoffice::OfficesStarted(pool); }
    std::vector<long> OfficeProcessGroups(const Pool& pool) const override
    {
        return libreoffice::OfficeProcessGroups(pool);
    }
};

} // namespace

} // namespace libreoffice

// The module's only exported symbol.
extern "C" __attribute__((visibility("default"))) const libreoffice::Module* quillmend_libreoffice_module(int version)
{
    static const libreoffice::ModuleImpl module;
    return version == libreoffice::kModuleVersion ? &module : nullptr;
}
