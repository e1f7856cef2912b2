#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace cdk {

// Runs one job on a thread of its own, for the command-line tool and the desktop program alike.
// What the job throws is kept rather than lost with the thread: the caller reads it as the failure
// of the job's result, or throws it again.
class JobThread final
{
public:
    // Starts `job` at once. `ended`, when given, is the job thread's last act, after the job has
    // returned or thrown: a window uses it to wake its event loop.
    explicit JobThread(std::function<void()> job, std::function<void()> ended = {});
    // Waits for the job: a job never outlives whoever started it.
    ~JobThread();
    JobThread(const JobThread &) = delete;
    JobThread &operator=(const JobThread &) = delete;

    // Waits up to `timeout` for the job's end; true once it has ended.
    bool waitFor(std::chrono::milliseconds timeout);
    void wait();

    // After the end: what the job threw, null when it returned.
    std::exception_ptr exception() const;
    // After the end: empty when the job returned, else the text of what it threw.
    QString failure() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_endSignal;
    bool m_ended = false;
    std::exception_ptr m_exception;
    std::thread m_thread;
};

// The words of a failure a job threw: an Error's message, a standard exception's text.
QString FailureText(const std::exception_ptr &failure);

} // namespace cdk
