// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/LatestJob.h"

#include <pthread.h>
#include <sched.h>
#include <thread>

namespace lumivance {

struct TJobToken::State {
    std::mutex lock;
    std::condition_variable wake;
    // Guarded by lock: the request not yet started, whether the worker
    // runs, whether it should end, and the receiver (null once its owner
    // is gone, so nothing is posted to a destroyed object).
    std::function<void()> pending;
    bool threadStarted = false;
    bool running = false;
    bool stopping = false;
    QObject* receiver = nullptr;
    // Raised by every Start and Cancel; a job whose number is older is cancelled.
    std::atomic<uint64_t> generation{0};
};

bool TJobToken::Cancelled() const {
    return state_ == nullptr || state_->generation.load() != generation_;
}

TLatestJob::TLatestJob(QObject* receiver, TPriority priority)
    : state_(std::make_shared<TJobToken::State>()), priority_(priority) {
    state_->receiver = receiver;
}

TLatestJob::~TLatestJob() {
    std::lock_guard guard(state_->lock);
    state_->receiver = nullptr;
    state_->pending = nullptr;
    state_->stopping = true;
    state_->generation.fetch_add(1);
    state_->wake.notify_all();
    // The worker holds the state and ends after its current step.
}

void TLatestJob::Cancel() {
    std::lock_guard guard(state_->lock);
    state_->pending = nullptr;
    state_->generation.fetch_add(1);
}

bool TLatestJob::Busy() const {
    std::lock_guard guard(state_->lock);
    return state_->pending != nullptr || state_->running;
}

void TLatestJob::post(Task task) {
    std::lock_guard guard(state_->lock);
    TJobToken token;
    token.state_ = state_;
    token.generation_ = state_->generation.fetch_add(1) + 1;
    std::weak_ptr<TJobToken::State> weak = state_;
    state_->pending = [task = std::move(task), token, weak] {
        task(token, [token, weak](std::function<void()> delivery) {
            auto state = weak.lock();
            if (state == nullptr) return;
            std::lock_guard guard(state->lock);
            if (state->receiver == nullptr || token.Cancelled()) return;
            QMetaObject::invokeMethod(
                state->receiver,
                [token, delivery = std::move(delivery)] {
                    if (!token.Cancelled()) delivery();
                },
                Qt::QueuedConnection);
        });
    };
    if (!state_->threadStarted) {
        state_->threadStarted = true;
        std::thread([state = state_, idle = priority_ == TPriority::Idle] {
            if (idle) {
                // Where the system refuses, the worker keeps the normal priority.
                sched_param param{};
                param.sched_priority = 0;
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
            }
            std::unique_lock lock(state->lock);
            for (;;) {
                state->wake.wait(lock, [&] { return state->stopping || state->pending != nullptr; });
                if (state->stopping) return;
                std::function<void()> job = std::move(state->pending);
                state->pending = nullptr;
                state->running = true;
                lock.unlock();
                try {
                    job();
                } catch (...) {
                    // A job reports its own failures; nothing leaves the worker.
                }
                lock.lock();
                state->running = false;
            }
        }).detach();
    }
    state_->wake.notify_all();
}

}  // namespace lumivance
