#pragma once

// Files the program acts on that it did not just make (a journal, a kept original):
// opened without blocking and without side effects, and used only when the kernel
// says they are what they must be.

#include "files/SafeFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace files {

// A file that is not one to use: not a regular file, another user's, or not what
// it must hold. what() says why, as part of a sentence ("it is a pipe").
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "a folder", "a pipe", "a device"... for what is not a regular file.
std::string KindInWords(mode_t mode);

// Why the file or folder described by info may not decide what gets overwritten:
// another user owns it, or its group or other users may write it (as ssh refuses a
// key file others can write). Empty when nothing speaks against it. A folder with
// the sticky bit that root or the user owns may be written by others (/tmp): they
// cannot replace what is ours in it.
std::string WhyNotPrivate(const struct stat& info, bool folder);

// Opens an existing regular file (flags: O_RDONLY, O_RDWR, O_APPEND...) without
// blocking and without opening anything else first: the path is looked at with
// O_PATH and fstat, and only a regular file is then opened, that very file (a
// pipe or a device is never opened for reading, so never waited on). At a folder
// (at >= 0), name is a single step, never followed when it is a link. Throws
// Refused (not a regular file, a link where none may be), Error: System.
OwnedFile OpenRegular(const std::filesystem::path& path, int flags);
OwnedFile OpenRegularAt(int at, const std::string& name, int flags);

} // namespace files
