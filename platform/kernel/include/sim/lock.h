// A host mutex held for one scope, for the simulator's device models: they
// run on host threads beside the firmware's and lock with the host's own
// mutexes (static ones need no set-up and are never torn down).
#pragma once

#include <pthread.h>

class sim_lock {
public:
    explicit sim_lock(pthread_mutex_t *mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
    ~sim_lock() { pthread_mutex_unlock(mutex_); }
    sim_lock(const sim_lock &) = delete;
    sim_lock &operator=(const sim_lock &) = delete;
    // Waits on cond until ready() holds, the mutex held on return.
    template <typename Ready> void wait(pthread_cond_t *cond, Ready ready) {
        while (!ready()) {
            pthread_cond_wait(cond, mutex_);
        }
    }
    void unlock() { pthread_mutex_unlock(mutex_); }
    void lock() { pthread_mutex_lock(mutex_); }

private:
    pthread_mutex_t *mutex_;
};
