/*
 * Supplies the account's display name and the current UTC time as ISO 8601 text. The name comes
 * from the password entry's full name, then its login name, then USER or LOGNAME, ending at
 * "Unknown".
 */
#include "stories/SystemUser.h"

#include "automation/Utf.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace stories {

namespace {

std::u16string LookUpUserName()
{
    // Scratch space for the string fields getpwuid_r copies into entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The full name is the GECOS field's first comma-separated item.
        std::string full = found->pw_gecos ? found->pw_gecos : "";
        // With no comma, find gives npos and the whole field stays.
        full = full.substr(0, full.find(','));
        // A full name of only spaces falls through to the login name.
        if (full.find_first_not_of(' ') != std::string::npos)
            return word::ToUtf16(full);
        if (found->pw_name && *found->pw_name)
            return word::ToUtf16(found->pw_name);
    }
    for (const char* variable : {"USER", "LOGNAME"}) {
        if (const char* name = std::getenv(variable); name && *name)
            return word::ToUtf16(name);
    }
    return u"Unknown";
}

} // namespace

std::u16string SystemUserName()
{
    // Every document of a run asks; the account's name does not change meanwhile.
    static const std::u16string name = LookUpUserName();
    return name;
}

std::string UtcNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    // The format gives 20 characters, which fit the buffer with their terminator.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace stories
