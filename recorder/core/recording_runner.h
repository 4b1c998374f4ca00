#pragma once
// The encoder of a station's recordings: made at start-up (which checks that
// the encoder is there at all) and made afresh for every recording with the
// card, the background video, the profile and the kind of file; its
// statistics once it has started; and a Stop that closes the file (the last
// packets, the trailer, the disk sync) on a thread of its own, so the
// station's thread goes on turning meanwhile.
//
// Owned by the station; used on its thread. The stop thread touches only the
// encoder and the stop's failure, and posts back when it is done.

#include "platform/encoder/encoder.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace olvo::recorder {

class RecordingRunner {
public:
    RecordingRunner() = default;
    // A Stop still finishing its file is waited for: the file must be whole.
    ~RecordingRunner();

    olvo::encoder::Encoder* encoder() const { return encoder_.get(); }
    // Creates the encoder when there is none yet and empties its output name.
    // Throws EncoderError when the encoder cannot be created.
    void touch();
    // The encoder gone, as if it had never been made (a test's).
    void drop() { encoder_.reset(); }

    // What a recording is made of.
    struct Sources {
        QString card;     // the listed name of the sound card
        QString video;    // the background video
        QString profile;  // the profile's XML
    };
    // A fresh encoder for a recording of `sources`, its file to be named and
    // set by the caller. Throws EncoderError.
    olvo::encoder::OutputFile& build(const Sources& sources);
    // The recording has started: its statistics are read from now on.
    void started();
    const olvo::encoder::ArchiveStatistics* fileStatistics() const { return fileStats_; }
    const olvo::encoder::StreamStatistics* audioStatistics() const { return audioStats_; }

    // The encoder runs (state 2).
    bool running() const;
    // The file being (or last) written; empty before there is an encoder.
    QString fileName() const;
    // How much the running recording holds, in milliseconds (0: none).
    qint64 recordedMilliseconds() const { return fileStats_ ? fileStats_->fileDuration() : 0; }

    // The file closed off this thread; `stopped` is posted to `context`'s
    // thread once it is. A failure of the stop is kept for takeStopFailure.
    void stopInBackground(QObject* context, std::function<void()> stopped);
    bool stopping() const { return stopping_; }
    // The stop thread joined (it has posted, or it is waited for now); false
    // when no stop was running.
    bool joinStop();
    std::optional<olvo::encoder::EncoderError> takeStopFailure();

private:
    std::unique_ptr<olvo::encoder::Encoder> encoder_;
    olvo::encoder::ArchiveStatistics* fileStats_ = nullptr;
    olvo::encoder::StreamStatistics* audioStats_ = nullptr;
    bool stopping_ = false;
    std::thread stopper_;
    // Written by the stop thread before it posts; read after the join.
    std::optional<olvo::encoder::EncoderError> stopFailure_;
};

}  // namespace olvo::recorder
