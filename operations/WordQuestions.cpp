#include "operations/WordQuestions.h"

#include "automation/Word1.h"
#include "core/AppTitle.h"
#include "core/ModalUi.h"

#include <QString>

namespace operations {

const char* const kWordNotCreatedMessage
    = "Error 842001. A normal instance of Word could not be created.\r\n\r\n"
      "1. Please make sure Word is installed on this computer.\r\n\r\n"
      "2. Please open Word normally and make sure a blank document opens immediately without any interrupting "
      "window (such as an Word file recovery window).\r\n\r\n"
      "3. Please make sure that when you double-click on a DOC or DOCX file that Word opens normally without any "
      "interrupting messages.\r\n\r\n"
      "4. All versions of Word are supported by this software except for the rare Word Starter and Student editions.";

bool CheckWordInstalled(word::Provider& provider, core::ModalUi& ui)
{
    std::shared_ptr<word::Application> app;
    try {
        app = provider.CreateObject();
    } catch (...) {
    }
    if (!app) {
        ui.Message(QString::fromUtf8(kWordNotCreatedMessage), core::AppTitle(), core::MessageIcon::None,
                   core::MessageButtons::Ok);
        return false;
    }
    try {
        app->Quit();
    } catch (...) {
    }
    return true;
}

bool CancelForOpenWord(word::Provider& provider, core::ModalUi& ui)
{
    if (!automation::IsWordRunning(provider))
        return false;
    const auto answer = ui.Message(
        QStringLiteral("Word may be open. It is recommended that you close Word first. Use Ctrl+Alt+Del > Task "
                       "Manager > WINWORD.EXE if necessary.\r\n\r\nWould you like to proceed anyway?"),
        core::AppTitle(), core::MessageIcon::None, core::MessageButtons::YesNo);
    return answer != core::MessageAnswer::Yes;
}

} // namespace operations
