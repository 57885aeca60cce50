#include "core/TimeZone.h"

#include <cstdlib>

namespace core {

void NameTheTimeZone()
{
    // The zone glibc reads when TZ is unset, named so that it is read once.
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 0);
}

} // namespace core
