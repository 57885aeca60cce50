#include "automation/Word1.h"

namespace automation {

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

bool IsWordRunning(word::Provider& provider)
{
    try {
        const auto app = provider.GetObject();
        return app && app->Name() == u"Microsoft Word";
    } catch (...) {
        return false;
    }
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
