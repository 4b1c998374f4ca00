/*
 * Creates, configures and stops the encoder behind a recording. The order is build, the caller's
 * own start, started, stopInBackground, then joinStop before takeStopFailure is read. The
 * statistics pointers lead into the encoder, so they are null from build until started.
 */
#include "recorder/core/recording_runner.h"

#include <QMetaObject>

namespace olvo::recorder {

RecordingRunner::~RecordingRunner() {
    // Destroying a joinable std::thread ends the program, and the thread still uses the encoder
    // held here.
    if (stopper_.joinable()) stopper_.join();
}

void RecordingRunner::touch() {
    if (!encoder_) encoder_ = olvo::encoder::createEncoder();
    encoder_->file().setLocalFileName("");
}

olvo::encoder::OutputFile& RecordingRunner::build(const Sources& sources) {
    // Made before anything is let go: if creation throws, the former encoder and its statistics
    // stay as they were.
    auto fresh = olvo::encoder::createEncoder();
    // The statistics belong to the encoder being released.
    fileStats_ = nullptr;
    audioStats_ = nullptr;
    encoder_ = std::move(fresh);

    olvo::encoder::SourceGroup& group = encoder_->sourceGroups().add("SG1");
    olvo::encoder::Source& audio = group.addSource(olvo::encoder::SourceKind::Audio);
    olvo::encoder::Source& video = group.addSource(olvo::encoder::SourceKind::Video);
    audio.setInput((QStringLiteral("Device://") + sources.card).toStdString(), "", "");
    group.setProfile(sources.profile.toStdString());
    video.setInput(sources.video.toStdString(), "", "");
    return encoder_->file();
}

void RecordingRunner::started() {
    olvo::encoder::Statistics& statistics = encoder_->statistics();
    fileStats_ = &statistics.archiveStatistics();
    audioStats_ = &statistics.streamStatistics(olvo::encoder::SourceKind::Audio, 0, 0);
}

bool RecordingRunner::running() const {
    return encoder_ && encoder_->runState() == olvo::encoder::RunState::Running;
}

QString RecordingRunner::fileName() const {
    return encoder_ ? QString::fromStdString(encoder_->currentFileName()) : QString();
}

void RecordingRunner::stopInBackground(QObject* context, std::function<void()> stopped) {
    stopping_ = true;
    stopFailure_.reset();
    // The thread works on this bare pointer, so the encoder must not be replaced or dropped before
    // joinStop. An earlier stop must have been joined too: assigning to a joinable std::thread
    // terminates the program.
    olvo::encoder::Encoder* running = encoder_.get();
    stopper_ = std::thread([this, running, context, stopped = std::move(stopped)] {
        // An exception leaving the thread function would end the program, so it is kept as a
        // failure instead.
        try {
            running->stop();
        } catch (const olvo::encoder::EncoderError& failure) {
            stopFailure_ = failure;
        } catch (const std::exception& failure) {
            stopFailure_ = olvo::encoder::EncoderError(olvo::encoder::kUnexpected, failure.what());
        }
        QMetaObject::invokeMethod(context, stopped, Qt::QueuedConnection);
    });
}

bool RecordingRunner::joinStop() {
    if (!stopper_.joinable()) return false;
    stopper_.join();
    // Lowered here and not on the stop thread, so the flag needs no lock.
    stopping_ = false;
    return true;
}

std::optional<olvo::encoder::EncoderError> RecordingRunner::takeStopFailure() { return std::exchange(stopFailure_, {}); }

}  // namespace olvo::recorder
