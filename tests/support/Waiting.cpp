/*
 * Polls a caller's predicate on the calling thread until it holds or a steady-clock deadline
 * passes, sleeping or yielding between polls.
 */
#include "support/Waiting.h"

#include <thread>

namespace cdk::test {

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound, std::chrono::milliseconds pause)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // One last ask after the deadline, so a condition that came true during the final pause
        // still counts as met.
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        else
            std::this_thread::yield();
    }
    return true;
}

} // namespace cdk::test
