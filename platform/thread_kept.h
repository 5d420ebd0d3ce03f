// One object of a type per thread, made on the thread's first use and released
// when the thread ends: working memory a thread keeps from call to call.
#pragma once

#include <pthread.h>

#include <memory>
#include <new>

namespace platform {

// This thread's T, made (value-initialised) on its first call; throws
// std::bad_alloc when it cannot be had. Kept on a thread-specific key, not as a
// thread_local object with a destructor: the C library allocates to register
// such a destructor and ends the process when that allocation fails, which it
// does where memory has run out.
template <typename T>
T& thread_kept() {
    static const struct Key {
        pthread_key_t key{};
        bool made = pthread_key_create(&key, [](void* kept) { delete static_cast<T*>(kept); }) == 0;
    } key;
    if (!key.made) throw std::bad_alloc();
    if (void* kept = pthread_getspecific(key.key)) return *static_cast<T*>(kept);
    T* made = new T{};
    if (pthread_setspecific(key.key, made) != 0) {
        delete made;
        throw std::bad_alloc();
    }
    return *made;
}

// This thread's kept T for one call, where the call may replace it: the kept
// one moves into `held`, `keep(held)` reuses or replaces it (returning
// held.get(), or nullptr with held empty when none can be had), and what it
// returns is kept for the thread's next call. Where the thread can keep
// nothing, the T lives in `held` for this call alone.
template <typename T, typename Keep>
T* thread_kept_replaceable(std::unique_ptr<T>& held, Keep keep) {
    static const struct Key {
        pthread_key_t key{};
        bool made = pthread_key_create(&key, [](void* kept) { delete static_cast<T*>(kept); }) == 0;
    } key;
    if (key.made) {
        held.reset(static_cast<T*>(pthread_getspecific(key.key)));
        // The key lets go while the T may be replaced; a slot that has held a
        // value takes another without allocating.
        if (held) static_cast<void>(pthread_setspecific(key.key, nullptr));
    }
    T* const kept = keep(held);
    if (key.made && pthread_setspecific(key.key, kept) == 0) static_cast<void>(held.release());
    return kept;
}

}  // namespace platform
