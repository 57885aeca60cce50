#pragma once

// The name Word signs revisions with by default: the user's full name from the
// system account, else the login name.

#include <string>

namespace stories {

std::u16string SystemUserName();

} // namespace stories
