#pragma once

// Waits for a condition while the event loop runs, for tests written with
// GoogleTest: QtTest's QTRY_ macros report a timeout only to QtTest's own log and
// then leave the test, which GoogleTest counts as passed.

#include <QDeadlineTimer>
#include <QtTest/QTest>

namespace testsupport {

// True once done() holds; false when it still does not after timeoutMs.
template <class Done>
bool WaitUntil(Done&& done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace testsupport
