// Kernel timers and the interrupt thread that runs their expiry functions.
//
// The interrupt thread stands in for the board's timer interrupt. It sleeps
// until the earliest deadline of the running timers, then runs that timer's
// expiry function under the interrupt lock in interrupt context. Deadlines are
// absolute host monotonic times, so a periodic timer does not drift; when the
// host kept the thread away for longer than a few periods, the missed
// expiries are dropped instead of being run back to back.
//
// Start and stop take the interrupt lock, like the expiry itself, so once
// k_timer_stop returns no expiry of that timer is running or about to run:
// the generation count tells the interrupt thread that the expiry it picked
// was cancelled while it waited for the lock.
#include "kernel_host.h"

#include <sys/prctl.h>

using namespace kernel_host;

namespace {

constexpr int64_t MAX_MISSED_PERIODS = 8;

k_timer *running_timers;  // guarded by object_lock
pthread_cond_t timers_changed = PTHREAD_COND_INITIALIZER;
pthread_once_t interrupt_thread_once = PTHREAD_ONCE_INIT;

void unlink_running(k_timer *timer) {
    for (k_timer **link = &running_timers; *link; link = &(*link)->next_running) {
        if (*link == timer) {
            *link = timer->next_running;
            break;
        }
    }
    timer->next_running = nullptr;
    timer->running = false;
}

k_timer *earliest_timer() {
    k_timer *earliest = nullptr;
    for (k_timer *t = running_timers; t; t = t->next_running) {
        if (t->deadline_ns != FOREVER_NS && (!earliest || t->deadline_ns < earliest->deadline_ns)) {
            earliest = t;
        }
    }
    return earliest;
}

// Runs one expiry picked under object_lock; returns with object_lock held.
void run_expiry(k_timer *timer, uint32_t generation) {
    pthread_mutex_unlock(&object_lock);
    unsigned int key = arch_irq_lock();
    k_thread *self = k_current_get();
    self->in_isr = true;
    pthread_mutex_lock(&object_lock);
    bool still_due = timer->generation == generation;
    if (still_due) {
        timer->status++;
        if (timer->period_ns == 0) {
            unlink_running(timer);
        }
    }
    k_timer_expiry_t expiry = timer->expiry_fn;
    pthread_mutex_unlock(&object_lock);
    if (still_due && expiry) {
        expiry(timer);
    }
    self->in_isr = false;
    arch_irq_unlock(key);
    pthread_mutex_lock(&object_lock);
}

void *interrupt_thread(void *) {
    prctl(PR_SET_TIMERSLACK, 1UL);
    pthread_setname_np(pthread_self(), "irq");
    pthread_mutex_lock(&object_lock);
    for (;;) {
        k_timer *due = earliest_timer();
        if (!due) {
            pthread_cond_wait(&timers_changed, &object_lock);
            continue;
        }
        int64_t now = now_ns();
        if (due->deadline_ns > now) {
            wait(&timers_changed, due->deadline_ns);
            continue;
        }
        // Move the deadline on before the expiry runs, so that a restart made
        // by the expiry function itself is kept.
        if (due->period_ns) {
            due->deadline_ns += due->period_ns;
            if (now - due->deadline_ns > MAX_MISSED_PERIODS * due->period_ns) {
                due->deadline_ns = now + due->period_ns;
            }
        } else {
            due->deadline_ns = FOREVER_NS;
        }
        run_expiry(due, due->generation);
    }
    return nullptr;
}

void start_interrupt_thread() {
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attr, interrupt_thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    ObjectLock held;
    *timer = k_timer{};
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
}

void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    pthread_once(&interrupt_thread_once, start_interrupt_thread);
    unsigned int key = arch_irq_lock();
    {
        ObjectLock held;
        timer->generation++;
        timer->status = 0;
        if (duration.ticks == K_TICKS_FOREVER) {
            if (timer->running) {
                unlink_running(timer);
            }
        } else {
            timer->deadline_ns = deadline_ns(duration);
            timer->period_ns = period.ticks > 0 ? period.ticks * NS_PER_TICK : 0;
            if (!timer->running) {
                timer->next_running = running_timers;
                running_timers = timer;
                timer->running = true;
            }
            pthread_cond_broadcast(&timers_changed);
        }
    }
    arch_irq_unlock(key);
}

void k_timer_stop(struct k_timer *timer) {
    unsigned int key = arch_irq_lock();
    bool was_running;
    {
        ObjectLock held;
        was_running = timer->running;
        if (was_running) {
            unlink_running(timer);
        }
        timer->generation++;
    }
    arch_irq_unlock(key);
    if (was_running && timer->stop_fn) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(struct k_timer *timer) {
    ObjectLock held;
    uint32_t status = timer->status;
    timer->status = 0;
    return status;
}

void k_timer_user_data_set(struct k_timer *timer, void *user_data) {
    timer->user_data = user_data;
}

void *k_timer_user_data_get(const struct k_timer *timer) {
    return timer->user_data;
}
