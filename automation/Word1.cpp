#include "automation/Word1.h"

#include "core/AppTitle.h"
#include "core/ModalUi.h"

#include <QString>

namespace automation {

const char* const kWordNotCreatedMessage =
    "Error 842001. A normal instance of Word could not be created.\r\n\r\n"
    "1. Please make sure Word is installed on this computer.\r\n\r\n"
    "2. Please open Word normally and make sure a blank document opens immediately without any interrupting "
    "window (such as an Word file recovery window).\r\n\r\n"
    "3. Please make sure that when you double-click on a DOC or DOCX file that Word opens normally without any "
    "interrupting messages.\r\n\r\n"
    "4. All versions of Word are supported by this software except for the rare Word Starter and Student editions.";

namespace {

template <typename F>
void Silently(F&& f)
{
    try {
        f();
    } catch (...) {
    }
}

// A document that failed to open arrives as nothing; using it fails like any member call.
word::Document& Use(const std::shared_ptr<word::Document>& document)
{
    if (!document)
        throw word::Error("Object variable not set: no document is open.");
    return *document;
}

} // namespace

bool CheckWordInstalled(word::Provider& provider, core::ModalUi& ui)
{
    std::shared_ptr<word::Application> app;
    Silently([&] { app = provider.CreateObject(); });
    if (!app) {
        ui.Message(QString::fromUtf8(kWordNotCreatedMessage), core::AppTitle(), core::MessageIcon::None,
                   core::MessageButtons::Ok);
        return false;
    }
    Silently([&] { app->Quit(); });
    return true;
}

bool IsWordRunning(word::Provider& provider)
{
    try {
        const auto app = provider.GetObject();
        return app && app->Name() == u"Microsoft Word";
    } catch (...) {
        return false;
    }
}

bool CancelForOpenWord(word::Provider& provider, core::ModalUi& ui)
{
    if (!IsWordRunning(provider))
        return false;
    const auto answer = ui.Message(
        QStringLiteral("Word may be open. It is recommended that you close Word first. Use Ctrl+Alt+Del > Task "
                       "Manager > WINWORD.EXE if necessary.\r\n\r\nWould you like to proceed anyway?"),
        core::AppTitle(), core::MessageIcon::None, core::MessageButtons::YesNo);
    return answer != core::MessageAnswer::Yes;
}

ProtectionCheck IsStillProtected(const std::shared_ptr<word::Document>& document)
{
    bool protectedNow = true;
    Silently([&] { protectedNow = Use(document).ProtectionType() != word::wdNoProtection; });
    if (protectedNow)
        Silently([&] { Use(document).Unprotect(); });

    ProtectionCheck check;
    Silently([&] { check.stillProtected = Use(document).ProtectionType() != word::wdNoProtection; });
    if (check.stillProtected)
        Silently([&] { check.name = Use(document).Name(); });
    return check;
}

std::u16string ProtectedMessage(const std::u16string& name)
{
    return name + u" is protected. \r\n\r\nPlease remove read-only protection";
}

void RemoveFrames(const std::shared_ptr<word::Document>& document)
{
    int count = Use(document).Frames()->Count();
    while (count != 0) {
        const auto frame = Use(document).Frames()->Item(1);
        const auto range = frame->Range();
        if (range->Information(word::wdWithInTable))
            range->Tables()->Item(1)->Rows()->SetWrapAroundText(false);
        else
            frame->Delete();
        const int after = Use(document).Frames()->Count();
        if (after >= count)
            break; // a frame that cannot be removed would otherwise loop for ever
        count = after;
    }
}

} // namespace automation
