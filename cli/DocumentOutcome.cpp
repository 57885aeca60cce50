#include "cli/DocumentOutcome.h"

namespace cli {

const char* KindName(word::ErrorKind kind)
{
    // A switch, so that a kind added to word::ErrorKind without a name here does not build (-Wswitch).
    switch (kind) {
    case word::ErrorKind::Other: return "other";
    case word::ErrorKind::Locked: return "locked";
    case word::ErrorKind::ChangedByOther: return "changed-by-other";
    case word::ErrorKind::Protected: return "protected";
    case word::ErrorKind::Encrypted: return "encrypted";
    case word::ErrorKind::Damaged: return "damaged";
    case word::ErrorKind::Memory: return "memory";
    case word::ErrorKind::NoSpace: return "no-space";
    case word::ErrorKind::ReadOnly: return "read-only";
    case word::ErrorKind::NotFound: return "not-found";
    case word::ErrorKind::Office: return "office";
    case word::ErrorKind::Interrupted: return "interrupted";
    }
    return "other";
}

} // namespace cli
