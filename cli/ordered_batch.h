#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace chopmark::cli {

// Runs make(i) for i in [0, count) on worker threads and hands each result
// to take(i, result) on the calling thread, strictly in order, so that
// messages and files come out as if one thread had done it all. Workers run
// at most `ahead` items past the one being taken, which bounds the memory
// that finished results hold.
template<typename Result>
void runOrderedBatch(std::size_t count, unsigned workers, std::size_t ahead,
    const std::function<Result(std::size_t)>& make, const std::function<void(std::size_t, Result&)>& take)
{
    workers = std::max(1u, workers);
    if (workers == 1 || count < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            Result result = make(i);
            take(i, result);
        }
        return;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> finished(count);
    std::size_t nextToMake = 0;
    std::size_t nextToTake = 0;

    const auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return nextToMake >= count || nextToMake < nextToTake + ahead; });
                if (nextToMake >= count)
                    return;
                i = nextToMake++;
            }
            Result result = make(i);
            {
                const std::lock_guard lock(mutex);
                finished[i] = std::move(result);
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(work);
    for (std::size_t i = 0; i < count; ++i) {
        Result result;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return finished[i].has_value(); });
            result = std::move(*finished[i]);
            finished[i].reset();
        }
        take(i, result);
        {
            const std::lock_guard lock(mutex);
            nextToTake = i + 1;
        }
        changed.notify_all();
    }
    for (std::thread& t : threads)
        t.join();
}

}  // namespace chopmark::cli
