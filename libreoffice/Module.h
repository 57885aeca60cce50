#pragma once

// The LibreOffice back end as a module of its own (quillmend-libreoffice.so), which the
// programs load at the first document that needs it: a run over .docx documents only
// never maps UNO's libraries. The module's one C entry point hands out this interface;
// including this header links nothing.

#include "libreoffice/LibreOffice.h"

#include <memory>
#include <vector>

namespace libreoffice {

class Module {
public:
    virtual std::shared_ptr<Pool> CreatePool(const Options& options) const = 0;
    virtual std::shared_ptr<word::Application> CreateApplication(const std::shared_ptr<Pool>& pool) const = 0;
    virtual int OfficesStarted(const Pool& pool) const = 0;
    virtual std::vector<long> OfficeProcessGroups(const Pool& pool) const = 0;

protected:
    ~Module() = default; // the module's own, for the life of the process
};

// The module's file, in lib/quillmend beside the office component.
inline constexpr const char* kModuleFile = "quillmend-libreoffice.so";
// Its entry point (below); it answers null when built for another kModuleVersion.
inline constexpr const char* kModuleEntry = "quillmend_libreoffice_module";
// Made by the build from this header and every header of ours it includes
// (cmake/ModuleVersion.cmake), so that it changes whenever what crosses may.
inline constexpr int kModuleVersion = QUILLMEND_MODULE_VERSION;
using ModuleEntry = const Module* (*)(int version);

} // namespace libreoffice

extern "C" const libreoffice::Module* quillmend_libreoffice_module(int version);
