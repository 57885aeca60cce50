#pragma once

// The Word cycle's questions, asked through the modal seam by the front that runs it:
// whether Word can be automated at all, and whether to go on while Word is running.

#include "automation/WordAutomation.h"

namespace core {
class ModalUi;
}

namespace operations {

// The four-hint text shown when no instance can be created.
extern const char* const kWordNotCreatedMessage;

// False when Word cannot be automated; the message has then been shown and the
// program must end. Failures of its own steps pass silently.
bool CheckWordInstalled(word::Provider& provider, core::ModalUi& ui);

// True when the run must stop (Word is running and the user answered No).
bool CancelForOpenWord(word::Provider& provider, core::ModalUi& ui);

} // namespace operations
