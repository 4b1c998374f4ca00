/*
 * Connects one card's capture hub to the station's hooks, and repeats a refused subscription by
 * timer until the hub takes it. Sound goes straight to the frame tap on the hub's thread, while
 * loss, return and the first real sound are queued to the watch's own thread, where the hooks run.
 * The settle hook fires at most once per watch begun, for whichever is found first: a card already
 * lost, or its sound.
 */
#include "recorder/core/card_watch.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace olvo::recorder {

// The hub's listener: copies what it must and posts the rest to the watch.
class CardWatch::Sink : public olvo::audio::CaptureSink {
public:
    explicit Sink(CardWatch& watch) : watch_(&watch) {}
    void onFrames(const std::int16_t* frames, std::size_t count, olvo::audio::CaptureTime) override {
        if (watch_->tap_) watch_->tap_(frames, count);
        // The exchange lets only the first piece of sound through; otherwise every piece would
        // queue an event on the station's thread.
        if (!heardPosted_.exchange(true)) post([](CardWatch& watch) { watch.heard(); });
    }
    // The silence of a gap is no sound of the card.
    void onFilledSilence(const std::int16_t* frames, std::size_t count, olvo::audio::CaptureTime) override {
        if (watch_->tap_) watch_->tap_(frames, count);
    }
    void onDeviceLost(const std::string& reason) override {
        if (watch_->lossTap_) watch_->lossTap_();
        // The step runs after this call has returned, so it takes its own copy of the reason.
        post([reason = QString::fromStdString(reason)](CardWatch& watch) {
            if (watch.hooks_.lost) watch.hooks_.lost(reason);
        });
    }
    void onDeviceBack() override {
        post([](CardWatch& watch) {
            if (watch.hooks_.back) watch.hooks_.back();
        });
    }

private:
    template <typename Step>
    void post(Step step) {
        QPointer<CardWatch> watch = watch_;
        QMetaObject::invokeMethod(
            watch_,
            [watch, step] {
                if (watch) step(*watch);
            },
            Qt::QueuedConnection);
    }
    CardWatch* watch_;
    std::atomic<bool> heardPosted_{false};
};

CardWatch::CardWatch(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryMilliseconds);
    connect(retry_, &QTimer::timeout, this, &CardWatch::subscribe);
}

// Stopping first ends the subscription while the taps and hooks that the sink uses still exist.
CardWatch::~CardWatch() { stop(); }

void CardWatch::watch(const QString& card, bool retry) {
    retries_ = retry;
    // For the card already watched only the retry choice changes. After stop() the hub is gone, so
    // the same name starts a new watch.
    if (card == card_ && hub_) return;
    stop();
    card_ = card;
    settled_ = false;
    if (card_.isEmpty()) return;
    hub_ = olvo::audio::CaptureHub::forDevice(card_.toStdString());
    subscribe();
}

void CardWatch::stop() {
    retry_->stop();
    unsubscribe();
    hub_.reset();
}

void CardWatch::subscribe() {
    if (!hub_ || listening_) return;
    sink_ = std::make_unique<Sink>(*this);
    // A result that tests true is a refusal: the sink is dropped, and the repeating timer calls
    // this method again every 5 s.
    if (hub_->subscribe(sink_.get())) {
        sink_.reset();
        if (retries_) retry_->start();
        return;
    }
    listening_ = true;
    retry_->stop();
    // A card the hub already knows to be gone settles a loss carried over.
    if (!settled_ && hub_->deviceLost()) {
        settled_ = true;
        if (hooks_.settle) hooks_.settle(true, false);
    }
}

void CardWatch::unsubscribe() {
    // The hub was given a bare pointer, so it has to let go of the sink before the sink is
    // destroyed.
    if (listening_ && hub_ && sink_) hub_->unsubscribe(sink_.get());
    listening_ = false;
    sink_.reset();
}

void CardWatch::heard() {
    // Sound that comes after the card was found lost settles nothing more.
    if (settled_) return;
    settled_ = true;
    if (hooks_.settle) hooks_.settle(false, true);
}

bool CardWatch::running() const { return hub_ && hub_->running(); }

bool CardWatch::deviceLost() const { return hub_ && hub_->deviceLost(); }

}  // namespace olvo::recorder
