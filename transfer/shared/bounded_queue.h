#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

// A first-in first-out queue of fixed capacity between tasks: a put into a full
// queue waits. Closing wakes every waiter; after that puts are refused and
// takes drain what is left, then return nothing.
template <typename T> class BoundedQueue
{
public:
    explicit BoundedQueue(std::size_t capacity)
        : capacity(capacity)
    {
    }

    bool put(T value)
    {
        std::unique_lock<std::mutex> lock(mutex);
        notFull.wait(lock, [this] { return closed || items.size() < capacity; });
        if (closed)
            return false;
        items.push_back(std::move(value));
        notEmpty.notify_one();
        return true;
    }

    std::optional<T> take()
    {
        std::unique_lock<std::mutex> lock(mutex);
        notEmpty.wait(lock, [this] { return closed || !items.empty(); });
        if (items.empty())
            return std::nullopt;
        T value = std::move(items.front());
        items.pop_front();
        notFull.notify_one();
        return value;
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        notFull.notify_all();
        notEmpty.notify_all();
    }

private:
    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable notFull;
    std::condition_variable notEmpty;
    std::deque<T> items;
    bool closed = false;
};
