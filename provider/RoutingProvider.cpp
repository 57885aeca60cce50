#include "provider/RoutingProvider.h"

#include "automation/FileFormat.h"
#include "docx/Engine.h"
#include "odf/Engine.h"
#include "odf/Package.h"
#include "rtf/Engine.h"

#ifdef QUILLMEND_WITH_LIBREOFFICE
#include "provider/LibreOfficeModule.h"
#endif

#include <optional>

namespace provider {

namespace fs = std::filesystem;

namespace {

using word::Format;

// Which formats go to LibreOffice when the engine is chosen by format.
bool ForLibreOffice(Format format)
{
    return format == Format::Word97;
}

std::string Describe(Format format)
{
    switch (format) {
    case Format::Word97: return "a Word 97-2003 document (.doc)";
    case Format::RichText: return "a Rich Text Format (RTF) document";
    case Format::OpenDocumentText: return "an OpenDocument text (.odt)";
    default: return "a document the built-in engines cannot read";
    }
}

} // namespace

bool LibreOfficeBuiltIn()
{
#ifdef QUILLMEND_WITH_LIBREOFFICE
    return true;
#else
    return false;
#endif
}

// The offices of one run. The back end's module is loaded, and the pool made, by the
// first document that needs LibreOffice; a run over .docx documents does neither.
class OfficeRun {
public:
    explicit OfficeRun(const RoutingOptions& options) : m_options(options) {}

#ifdef QUILLMEND_WITH_LIBREOFFICE
    // Throws ModuleNotInstalled or libreoffice::OfficeUnavailable when the module is not there or cannot be loaded.
    std::shared_ptr<word::Application> CreateApplication()
    {
        std::lock_guard lock(m_mutex);
        if (!m_pool) {
            m_module = &LoadLibreOfficeModule(m_options.libreOfficeModule.empty() ? InstalledLibreOfficeModule()
                                                                                  : m_options.libreOfficeModule);
            m_pool = m_module->CreatePool(
                {m_options.soffice, m_options.timeLimit, m_options.limits.witness, m_options.sharedOffice});
        }
        return m_module->CreateApplication(m_pool);
    }
#endif

    int Started() const
    {
        std::lock_guard lock(m_mutex);
#ifdef QUILLMEND_WITH_LIBREOFFICE
        if (m_pool)
            return m_module->OfficesStarted(*m_pool);
#endif
        return 0;
    }

    std::vector<long> ProcessGroups() const
    {
        std::lock_guard lock(m_mutex);
#ifdef QUILLMEND_WITH_LIBREOFFICE
        if (m_pool)
            return m_module->OfficeProcessGroups(*m_pool);
#endif
        return {};
    }

private:
    RoutingOptions m_options;
    mutable std::mutex m_mutex;
#ifdef QUILLMEND_WITH_LIBREOFFICE
    const libreoffice::Module* m_module = nullptr;
    std::shared_ptr<libreoffice::Pool> m_pool;
#endif
};

namespace {

class RoutingApplication;

class RoutingDocuments : public word::Documents {
public:
    explicit RoutingDocuments(std::shared_ptr<RoutingApplication> app) : m_app(std::move(app)) {}
    std::shared_ptr<word::Document> Open(const fs::path& path) override;

private:
    std::shared_ptr<RoutingApplication> m_app;
};

class RoutingApplication : public word::Application, public std::enable_shared_from_this<RoutingApplication> {
public:
    RoutingApplication(const RoutingOptions& options, std::shared_ptr<OfficeRun> run)
        : m_options(options)
        , m_run(std::move(run))
        , m_builtin(CreateBuiltinApplication(options.limits))
        , m_active(m_builtin)
    {
    }

    std::shared_ptr<word::Document> Open(const fs::path& path)
    {
        const Format format = word::SniffFormat(path);
        const bool office
            = m_options.engine == Engine::LibreOffice || (m_options.engine == Engine::Auto && ForLibreOffice(format));
        if (!office) {
            // The other built-in engines are made at their first document, signing as the .docx engine does.
            auto engine = [&](std::shared_ptr<word::Application>& app, auto create) -> std::shared_ptr<word::Application>& {
                if (!app) {
                    app = create(m_options.limits);
                    app->SetUserName(m_userName ? *m_userName : m_builtin->UserName());
                }
                return app;
            };
            m_active = format == Format::OpenDocumentText ? engine(m_odf, CreateOpenDocumentApplication)
                       : format == Format::RichText       ? engine(m_rtf, CreateRtfApplication)
                                                          : m_builtin;
            return m_active->Documents()->Open(path);
        }
        const std::string name = "\"" + path.filename().string() + "\"";
#ifdef QUILLMEND_WITH_LIBREOFFICE
        try {
            if (!m_office) {
                m_office = m_run->CreateApplication();
                // Both back ends sign alike: the name given, else the built-in engine's (the user's).
                m_office->SetUserName(m_userName ? *m_userName : m_builtin->UserName());
            }
            m_active = m_office;
            return m_office->Documents()->Open(path);
        } catch (const ModuleNotInstalled& e) {
            throw word::Error(name + " is " + Describe(format) + ", which is changed through LibreOffice, but "
                              + e.what()
                              + " Install the quillmend-libreoffice package (Debian: apt install quillmend-libreoffice)"
                                " to change it.");
        } catch (const libreoffice::OfficeUnavailable& e) {
            throw word::Error(
                name + " is " + Describe(format)
                    + ", which is changed through LibreOffice, but LibreOffice cannot be used: " + e.what()
                    + " Install LibreOffice Writer (Debian: apt install libreoffice-writer) to change it.",
                e.Kind());
        }
#else
        throw word::Error(name + " is " + Describe(format)
                          + "; this build of Quillmend changes only .docx, .docm, .dotx and .dotm documents (it was "
                            "built without LibreOffice, which changes the others).");
#endif
    }

    std::shared_ptr<word::Documents> Documents() override
    {
        m_builtin->Documents(); // fails the same way once the application has quit
        return std::make_shared<RoutingDocuments>(shared_from_this());
    }
    std::shared_ptr<word::Document> ActiveDocument() override
    {
        return m_active->ActiveDocument();
    }
    std::shared_ptr<word::Window> ActiveWindow() override
    {
        return m_active->ActiveWindow();
    }
    std::shared_ptr<word::Selection> Selection() override
    {
        return m_active->Selection();
    }
    std::u16string Name() override
    {
        return u"Microsoft Word";
    }
    std::u16string UserName() override
    {
        return m_active->UserName();
    }
    // Both back ends sign with the name given, the one not started yet once it starts.
    void SetUserName(const std::u16string& name) override
    {
        m_userName = name;
        m_builtin->SetUserName(name);
        if (m_odf)
            m_odf->SetUserName(name);
        if (m_rtf)
            m_rtf->SetUserName(name);
        if (m_office)
            m_office->SetUserName(name);
    }
    void Quit() override
    {
        if (m_office)
            m_office->Quit();
        if (m_odf)
            m_odf->Quit();
        if (m_rtf)
            m_rtf->Quit();
        m_builtin->Quit();
    }

private:
    RoutingOptions m_options;
    std::shared_ptr<OfficeRun> m_run;
    std::shared_ptr<word::Application> m_builtin;
    std::shared_ptr<word::Application> m_odf; // made at the first OpenDocument text
    std::shared_ptr<word::Application> m_rtf; // made at the first RTF document
    std::shared_ptr<word::Application> m_office;
    std::shared_ptr<word::Application> m_active;
    std::optional<std::u16string> m_userName;
};

std::shared_ptr<word::Document> RoutingDocuments::Open(const fs::path& path)
{
    return m_app->Open(path);
}

} // namespace

RoutingProvider::RoutingProvider(RoutingOptions options, QString processRoot)
    : BuiltinProvider(std::move(processRoot), options.limits)
    , m_options(std::move(options))
{
}

RoutingProvider::~RoutingProvider() = default;

std::shared_ptr<OfficeRun> RoutingProvider::Run()
{
    std::lock_guard lock(m_mutex);
    if (!m_run)
        m_run = std::make_shared<OfficeRun>(m_options);
    return m_run;
}

std::shared_ptr<word::Application> RoutingProvider::CreateObject()
{
    // With the built-in engine alone too: the memory budget is held at Documents.Open.
    return std::make_shared<RoutingApplication>(m_options, Run());
}

void RoutingProvider::EndOffices()
{
    std::shared_ptr<OfficeRun> run;
    {
        std::lock_guard lock(m_mutex);
        run.swap(m_run);
        if (run)
            m_endedOffices += run->Started();
    }
    // The offices end when the last application that used them is gone.
}

int RoutingProvider::OfficesStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_endedOffices + (m_run ? m_run->Started() : 0);
}

std::vector<long> RoutingProvider::OfficeProcessGroups() const
{
    std::lock_guard lock(m_mutex);
    return m_run ? m_run->ProcessGroups() : std::vector<long>{};
}

} // namespace provider
