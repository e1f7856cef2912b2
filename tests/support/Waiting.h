#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace cdk::test {

// How long a test waits for something another thread or process is to do. Far longer than any of
// them takes; only a fault reaches it, and the test then fails instead of hanging.
inline constexpr std::chrono::milliseconds kWaitBound{30000};

// Asks `done` again, pausing `pause` between two asks (a bare yield when zero), until it is true
// or `bound` has passed; returns its last answer.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound = kWaitBound,
               std::chrono::milliseconds pause = std::chrono::milliseconds(0));

// A flag one thread raises and another waits for, such as a job held until the test has pressed a
// button.
class Gate final
{
public:
    void open() { m_open = true; }
    // True once the gate is open; false when `bound` passed first.
    bool wait(std::chrono::milliseconds bound = kWaitBound) const
    {
        return WaitUntil([this] { return m_open.load(); }, bound);
    }

private:
    std::atomic<bool> m_open{false};
};

} // namespace cdk::test
