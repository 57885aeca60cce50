/*
 * A PendingSave handle shares one State with its copies: Started makes it unfinished and Finished
 * makes it already ended. Then and Finish meet under the State's mutex, and whichever comes second
 * calls the callback outside the lock. A handle with no State answers Then at once with an empty
 * ending, which reads as saved.
 */
#include "files/PendingSave.h"

#include <mutex>
#include <utility>

namespace files {

struct PendingSave::State {
    FileIdentity document;
    std::mutex mutex;
    bool finished = false;
    SaveEnding ending;
    Done done;
};

PendingSave PendingSave::Started(FileIdentity document)
{
    PendingSave save;
    save.m_state = std::make_shared<State>();
    save.m_state->document = document;
    return save;
}

PendingSave PendingSave::Finished(FileIdentity document, SaveEnding ending)
{
    PendingSave save = Started(document);
    save.m_state->finished = true;
    save.m_state->ending = std::move(ending);
    return save;
}

FileIdentity PendingSave::Document() const
{
    return m_state ? m_state->document : FileIdentity{};
}

void PendingSave::Then(Done done)
{
    if (!m_state) {
        done({});
        return;
    }
    std::unique_lock lock(m_state->mutex);
    if (!m_state->finished) {
        // A second Then before Finish replaces the first callback.
        m_state->done = std::move(done);
        return;
    }
    const SaveEnding ending = m_state->ending;
    // Unlocked first, so the callback may use this handle without deadlock.
    lock.unlock();
    done(ending);
}

void PendingSave::Finish(SaveEnding ending)
{
    if (!m_state)
        return;
    std::unique_lock lock(m_state->mutex);
    m_state->finished = true;
    m_state->ending = std::move(ending);
    // Taken out, so that what the callback holds (often this handle) is let go.
    Done done = std::move(m_state->done);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    m_state->done = nullptr;
    const SaveEnding told = m_state->ending;
    lock.unlock();
    if (done)
        done(told);
}

} // namespace files
