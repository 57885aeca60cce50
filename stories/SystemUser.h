#pragma once

// Who and when revisions are signed: by default the user's full name from the
// system account, else the login name; the time in UTC.

#include <string>

namespace stories {

std::u16string SystemUserName();

// Now, as revisions are dated: "YYYY-MM-DDThh:mm:ssZ".
std::string UtcNow();

} // namespace stories
