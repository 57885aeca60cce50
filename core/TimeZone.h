#pragma once

namespace core {

// Names the local time zone in TZ when nothing names it, before any thread starts. libzip
// turns the time of every zip entry into local time, and glibc, with TZ unset, looks at
// /etc/localtime again for each under a lock every thread shares; with the zone named it
// keeps what it read. Local time stays what it was.
void NameTheTimeZone();

} // namespace core
