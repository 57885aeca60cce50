#pragma once

#include <QString>

#include <functional>

namespace shell {

// The folder holding the program's own files (HAND-M.CUR, drag.ico, x/o.cjs, quillmend.png,
// Samples), without a trailing separator. Found once per process: beside the
// executable (build tree), else the installed share folder; when the installed
// samples cannot be changed by this user, a per-user folder that holds a copy of
// them made at first start, beside copies of the other files.
QString ProgramFolder();

// Where FindProgramFolder looks; ProgramFolder() fills it from the running program.
struct ProgramFolderPlaces {
    QString executableFolder;
    QString perUserFolder; // for the per-user copy; empty: none
    std::function<bool(const QString&)> canWrite; // empty: ask the file system
};

QString FindProgramFolder(const ProgramFolderPlaces& places);

} // namespace shell
