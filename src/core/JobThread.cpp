/*
 * Runs a job on its own thread, catching whatever it throws. The thread records the exception and
 * the end under one mutex, wakes waitFor, then calls `ended`. exception() and failure() read that
 * record, and FailureText names an exception by rethrowing it.
 */
#include "core/JobThread.h"

#include "core/Error.h"

namespace cdk {

JobThread::JobThread(std::function<void()> job, std::function<void()> ended)
{
    m_thread = std::thread([this, job = std::move(job), ended = std::move(ended)] {
        std::exception_ptr thrown;
        try {
            job();
        } catch (...) {
            thrown = std::current_exception();
        }
        {
            // Both are set under the lock before the notify, so a waiter that checks the predicate
            // cannot miss the end.
            std::lock_guard lock(m_mutex);
            m_exception = thrown;
            m_ended = true;
        }
        m_endSignal.notify_all();
        // Runs outside the lock and after the waiters are woken, so it may still be running when
        // waitFor has already returned true.
        if (ended)
            ended();
    });
}

JobThread::~JobThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool JobThread::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate returns true at once when the job ended before this call, and it absorbs
    // spurious wakeups.
    return m_endSignal.wait_for(lock, timeout, [this] { return m_ended; });
}

void JobThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::exception_ptr JobThread::exception() const
{
    std::lock_guard lock(m_mutex);
    return m_exception;
}

QString JobThread::failure() const
{
    const std::exception_ptr thrown = exception();
    return thrown ? FailureText(thrown) : QString();
}

QString FailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

} // namespace cdk
