#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace asio {
class thread_pool;
}

// The process's one worker pool: the logic task, the draw tasks and background
// work of every subsystem. Built before the entry point runs; cleared and
// destroyed by the application's terminate, after which tasks are refused.
extern std::atomic<asio::thread_pool*> g_threadPool;

// Queues a task on the worker pool. False (and the task dropped) once the pool is gone.
bool postToThreadPool(std::function<void()> task);

// Queues a task and hands back its future. A refused task leaves the future
// with a broken promise, so a waiter learns of it instead of blocking.
template <typename F> auto submitToThreadPool(F&& function) -> std::future<std::invoke_result_t<std::decay_t<F>>>
{
    using Result = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(function));
    auto future = task->get_future();
    postToThreadPool([task] { (*task)(); });
    return future;
}

// Waits for every queued and running task, then destroys the pool.
void destroyThreadPool();
