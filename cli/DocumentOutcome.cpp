#include "cli/DocumentOutcome.h"

#include <array>
#include <utility>

namespace cli {

namespace {

constexpr std::array<std::pair<FailureKind, const char*>, 12> kNames{{
    {FailureKind::Other, "other"},
    {FailureKind::Locked, "locked"},
    {FailureKind::ChangedByOther, "changed-by-other"},
    {FailureKind::Protected, "protected"},
    {FailureKind::Encrypted, "encrypted"},
    {FailureKind::Damaged, "damaged"},
    {FailureKind::Memory, "memory"},
    {FailureKind::NoSpace, "no-space"},
    {FailureKind::ReadOnly, "read-only"},
    {FailureKind::NotFound, "not-found"},
    {FailureKind::Office, "office"},
    {FailureKind::Interrupted, "interrupted"},
}};

} // namespace

const char* KindName(FailureKind kind)
{
    for (const auto& [known, name] : kNames) {
        if (known == kind)
            return name;
    }
    return "other";
}

std::optional<FailureKind> KindOfName(std::string_view name)
{
    for (const auto& [kind, known] : kNames) {
        if (name == known)
            return kind;
    }
    return std::nullopt;
}

bool WorthRetrying(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Locked:
    case FailureKind::Memory:
    case FailureKind::NoSpace:
    case FailureKind::Office:
    case FailureKind::Interrupted:
        return true;
    default:
        return false;
    }
}

} // namespace cli
