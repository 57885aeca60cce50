#pragma once

// SHA-256 through libcrypto, which uses the processor's own instructions for it: what
// the journal knows a document's content by.

#include <QByteArray>

#include <atomic>
#include <string_view>

namespace cli {

// Lower-case hex. Of an open file, read from its start piece by piece (its
// position untouched). Throws files::Error: System, Interrupted (stop raised).
QByteArray Sha256Hex(int fd, const std::atomic<bool>* stop = nullptr);
QByteArray Sha256Hex(std::string_view bytes);

} // namespace cli
