#pragma once

// A save as its writer hands it back: the document it replaces, known by its file
// (device and inode of the file read, never by the path's text), and how the save
// ended, which a save finished on the committer's thread (Committer.h) tells later.

#include "files/SafeFile.h"

#include <functional>
#include <memory>
#include <string>

namespace files {

// How a save ended: an empty failure is a save that went through (kind and code
// then mean nothing); else the sentence it is told with, its kind and errno.
struct SaveEnding {
    std::string failure;
    Error::Kind kind = Error::Kind::System;
    int code = 0;
    bool Saved() const { return failure.empty(); }
};

class PendingSave {
public:
    using Done = std::function<void(const SaveEnding& ending)>;

    // No save was made.
    PendingSave() = default;
    // A save of document still being finished; Finish tells how it ended.
    static PendingSave Started(FileIdentity document);
    // A save of document that ended where it was made.
    static PendingSave Finished(FileIdentity document, SaveEnding ending = {});

    bool Made() const { return m_state != nullptr; }
    // The file the save replaces: the document's as it was read (unknown for a save
    // that is not over the file read).
    FileIdentity Document() const;
    // Calls done once the save is finished: at once, on this thread, when it already
    // is (or none was made); else on the thread that finishes it. Once a handle.
    void Then(Done done);
    // Tells the save as ended; done, when given, is called here.
    void Finish(SaveEnding ending);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace files
