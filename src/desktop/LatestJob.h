// SPDX-License-Identifier: GPL-3.0-or-later
// TLatestJob: one worker thread that runs only the latest request. A new
// request replaces one that has not started and cancels the delivery of
// the one running; results come back on the receiver's thread through its
// event loop, and only when they are still the latest. Work that cannot be
// interrupted (a decoder, an encoder) runs to its end on the worker, never
// on the user-interface thread; the owner never waits for it.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace lumivance {

// What a running job polls between its steps.
class TJobToken {
public:
    bool Cancelled() const;

private:
    friend class TLatestJob;
    struct State;
    std::shared_ptr<State> state_;
    uint64_t generation_ = 0;
};

class TLatestJob {
public:
    // An idle worker runs only on processor time nothing else wants (work
    // that must never slow the window, such as predictions).
    enum class TPriority { Normal, Idle };
    explicit TLatestJob(QObject* receiver, TPriority priority = TPriority::Normal);
    ~TLatestJob();
    TLatestJob(const TLatestJob&) = delete;
    TLatestJob& operator=(const TLatestJob&) = delete;

    // Runs work on the worker, then deliver(result) on the receiver's thread
    // unless another Start or Cancel came in between.
    template <class R>
    void Start(std::function<R(const TJobToken&)> work, std::function<void(R&)> deliver) {
        post([work = std::move(work), deliver = std::move(deliver)](const TJobToken& token,
                                                                      const std::function<void(std::function<void()>)>& send) {
            auto result = std::make_shared<R>(work(token));
            if (token.Cancelled()) return;
            send([deliver, result] { deliver(*result); });
        });
    }
    // Drops the pending request and the running one's delivery.
    void Cancel();
    // Whether a request is waiting or running.
    bool Busy() const;

private:
    using Task = std::function<void(const TJobToken&, const std::function<void(std::function<void()>)>&)>;
    void post(Task task);

    std::shared_ptr<TJobToken::State> state_;
    TPriority priority_;
};

}  // namespace lumivance
