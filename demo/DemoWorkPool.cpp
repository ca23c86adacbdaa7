/*
 * Runs posted jobs in order of arrival on a fixed set of threads. tryPost, shutdown and the
 * workers share the queue and the stop flag under m_mutex, and m_wake tells sleeping workers that
 * either has changed.
 */
#include "DemoWorkPool.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace demo {

WorkPool::WorkPool(std::size_t threads, std::size_t maxQueued, int niceness)
    : m_maxQueued(maxQueued)
    , m_niceness(niceness)
{
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkPool::~WorkPool()
{
    shutdown();
}

bool WorkPool::tryPost(std::function<void()> &job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown || m_jobs.size() >= m_maxQueued)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkPool::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The destructor calls this again after an explicit shutdown; the threads are joined only
        // once.
        if (m_shutdown)
            return;
        m_shutdown = true;
    }
    m_wake.notify_all();
    for (auto &t : m_threads)
        t.join();
    m_threads.clear();
}

void WorkPool::work()
{
#ifdef __linux__
    // On Linux the nice value belongs to the thread.
    if (m_niceness > 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), m_niceness);
#endif
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
            // Empty after the wait means shutdown, so jobs still queued are run before a worker
            // leaves.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run without the lock, so other workers and tryPost can go on meanwhile.
        job();
    }
}

} // namespace demo
