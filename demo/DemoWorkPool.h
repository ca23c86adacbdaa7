#pragma once

// A fixed set of threads taking jobs from a bounded queue. The HTTP server runs each
// connection on one; password hashing has a small one of its own, so that the slow hashes
// never hold up the threads that answer everything else.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace demo {

class WorkPool
{
public:
    // niceness > 0 runs the threads at a lower scheduling priority than the rest of the
    // process (Linux only; ignored elsewhere).
    WorkPool(std::size_t threads, std::size_t maxQueued, int niceness = 0);
    ~WorkPool();
    WorkPool(const WorkPool &) = delete;
    WorkPool &operator=(const WorkPool &) = delete;

    // Queues the job; false, leaving job untouched, when the queue is full or the pool has
    // shut down.
    bool tryPost(std::function<void()> &job);

    // Runs what is queued, then ends the threads.
    void shutdown();

    // Runs fn on the pool and waits for its result; nothing when the queue is full. An
    // exception thrown by fn is thrown here. Never call it from a job of the same pool.
    template <class F>
    std::optional<std::invoke_result_t<F>> run(F fn)
    {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        std::future<Result> result = task->get_future();
        std::function<void()> job = [task] { (*task)(); };
        if (!tryPost(job))
            return std::nullopt;
        return result.get();
    }

private:
    void work();

    std::size_t m_maxQueued;
    int m_niceness;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_shutdown = false;
    std::vector<std::thread> m_threads;
};

} // namespace demo
