#pragma once
// The watch of a station's sound card, the same for every front end: it
// listens to the card's capture hub, and each loss and return reaches the
// station once, on the station's thread, as soon as the hub tells it. A card
// that cannot be listened to (busy, not there) is tried again every few
// seconds. A loss carried over from before a restart is settled by what the
// watch finds: the card gone, or its sound coming.
//
// Owned by the station; lives on the station's thread. The hub calls the
// watch's sink on its capture thread, which only copies and posts.

#include "platform/audio/capture_hub.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace olvo::recorder {

class CardWatch : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString& reason)> lost;  // the card went away
        std::function<void()> back;                       // it is back
        // A loss carried over from before a restart: the card found lost, or heard.
        std::function<void(bool lostNow, bool heard)> settle;
    };
    CardWatch(Hooks hooks, QObject* parent);
    ~CardWatch() override;

    // Watches `card` (by its listed name) instead of the one before; an empty
    // name watches nothing. `retry`: a card that cannot be listened to is
    // tried again every few seconds.
    void watch(const QString& card, bool retry);
    void stop();
    const QString& card() const { return card_; }
    // Listened to (the hub took the watch's subscription).
    bool listening() const { return listening_; }
    // The card's stream is open and read (for anyone in this process).
    bool running() const;
    bool deviceLost() const;
    // Called on the capture thread with every piece of sound (a copy must be
    // made there and nothing more); set before the watch begins.
    void setFrameTap(std::function<void(const std::int16_t*, std::size_t)> tap) { tap_ = std::move(tap); }
    // Called on the capture thread when the card goes away, before its silence.
    void setLossTap(std::function<void()> tap) { lossTap_ = std::move(tap); }
    // How often a card that cannot be listened to is tried again.
    static constexpr int kRetryMilliseconds = 5000;

private:
    class Sink;
    void subscribe();
    void unsubscribe();
    void heard();

    Hooks hooks_;
    QString card_;
    std::shared_ptr<olvo::audio::CaptureHub> hub_;
    std::unique_ptr<Sink> sink_;
    std::atomic<bool> listening_{false};
    bool retries_ = false;
    bool settled_ = false;  // a carried loss has been looked at since the watch began
    QTimer* retry_ = nullptr;
    std::function<void(const std::int16_t*, std::size_t)> tap_;
    std::function<void()> lossTap_;
};

}  // namespace olvo::recorder
