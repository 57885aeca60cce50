#pragma once

// The Word cycle's fixed pieces: proving Word can be automated, the warning about
// a running Word, lifting password-less protection and removing frames.

#include "automation/WordAutomation.h"

#include <memory>
#include <optional>
#include <string>

namespace core {
class ModalUi;
}

namespace automation {

// The four-hint text shown when no instance can be created.
extern const char* const kWordNotCreatedMessage;

// False when Word cannot be automated; the message has then been shown and the
// program must end. Failures of its own steps pass silently.
bool CheckWordInstalled(word::Provider& provider, core::ModalUi& ui);

// True when a running Word can be attached to and reports "Microsoft Word".
bool IsWordRunning(word::Provider& provider);

// True when the run must stop (Word is running and the user answered No).
bool CancelForOpenWord(word::Provider& provider, core::ModalUi& ui);

struct ProtectionCheck {
    bool stillProtected = true;
    std::optional<std::u16string> name; // the document's name, read when it stays protected
};

// Whether the document stays protected after Unprotect, and then its name for the
// message the front shows. Passes over its own failures: a failed test counts as
// passed, so a document that cannot be asked stays protected.
ProtectionCheck IsStillProtected(const std::shared_ptr<word::Document>& document);

// The message shown for a document that stays protected.
std::u16string ProtectedMessage(const std::u16string& name);

// Removes every frame; floating tables become in-line. Failures are thrown to the
// calling routine. Stops when a pass leaves the frame count unchanged.
void RemoveFrames(const std::shared_ptr<word::Document>& document);

} // namespace automation
