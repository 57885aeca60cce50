#pragma once

// The Word cycle's fixed pieces that ask nobody: whether a Word is running, lifting
// password-less protection and removing frames. The questions a front asks about
// them are in operations/WordQuestions.h.

#include "automation/WordAutomation.h"

#include <memory>
#include <optional>
#include <string>

namespace automation {

// True when a running Word can be attached to and reports "Microsoft Word".
bool IsWordRunning(word::Provider& provider);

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
