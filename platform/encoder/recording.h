#pragma once
// One recording of the FFmpeg encoder: the inputs, the open output file with
// its encoders, and the loop that runs on the encoder's own thread. In
// continuous logging the recording goes on from file to file: the sound is
// cut at the boundary's frame, so the last frame of one file and the first of
// the next are consecutive captured frames.

#include "platform/audio/capture_hub.h"
#include "platform/encoder/asf_header_lengths.h"
#include "platform/encoder/av_handles.h"
#include "platform/encoder/background_video.h"
#include "platform/encoder/capture_input.h"
#include "platform/encoder/encoder.h"
#include "platform/encoder/encoding_profile.h"
#include "platform/encoder/filled_silence.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "platform/encoder/locked_output.h"
#include "platform/encoder/picture_packets.h"
#include "platform/encoder/sound_file.h"
#include "platform/loudness/loudness_tap.h"
#include "platform/encoder/sound_format_header.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace olvo::encoder {

struct RecordingSetup {
    EncodingProfile profile;
    std::string audioInput;  // "Device://" + card name, or a sound file
    std::string videoInput;  // background video file ("" when the profile has no video)
    std::string outputPath;
    std::int64_t recordLength = 0;  // milliseconds, 0 = no limit; of the first file in continuous logging
    bool autoStop = false;
    std::optional<WallTime> startAt;  // the moment of the first frame (see OutputFile::setStartTime)
    std::chrono::seconds filePeriod{0};  // continuous logging: files of this period
    FileNamer nameFile;
    FileFinishedHook fileFinished;
    // Measures the loudness of what is recorded (none: not measured).
    std::shared_ptr<loudness::LoudnessTap> loudness;
    OutputFormat format = OutputFormat::Wma;  // the design's file, or a sound format
    int bitrate = 0;                          // of a lossy sound format (0: its default)
    std::string stationName;                  // into a sound format's metadata
};

class Recording final : private audio::CaptureSink {
public:
    // Opens the inputs and the output file and writes the file's header.
    // Throws EncoderError; a file created here is removed again on failure.
    Recording(const RecordingSetup& setup, RecordingFigures& figures);
    ~Recording() override;

    // Starts listening to the sound card (a sound file needs nothing).
    void beginCapture();
    // The encoding loop, on the encoder's thread: returns once the record
    // length is reached, the sound file ended or a stop was asked for, with
    // the file finished and closed; or with the failure that ended it early,
    // the file closed as far as it was written.
    std::optional<EncoderError> run();
    void requestStop();

    // The file being written, and the switches of continuous logging not yet
    // taken (both from any thread).
    std::string currentFile() const;
    std::vector<FileSwitch> takeSwitches();
    // From the next file of continuous logging on (any thread); see Encoder.
    bool switchFormatAtNextFile(OutputFormat format, int bitrate);
    void countQuiet(const std::int16_t* interleaved, std::size_t frames);

private:
    struct Chunk {
        std::vector<std::int16_t> samples;
        audio::CaptureTime time;  // of its first frame
        bool filled = false;      // silence in place of sound the card could not give
    };

    void openInputs();
    void openFile(const std::string& path, bool mustBeNew);
    void openOutput(const std::string& path, bool mustBeNew);
    void openAudioEncoder();
    void openVideoStream();
    void openVideoEncoder();
    AVStream* addStream(const AVCodecContext* encoder);
    void writeHeader();
    void findHeaderLengths();
    bool designFile() const { return setup_.format == OutputFormat::Wma; }
    // Before the next file opens: the sound format asked for, and its name's ending.
    void takeNextFormat(std::string& nextName);
    void describeSoundFile();
    void stampSoundHeader();
    void discardOutput();

    void onFrames(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame) override;
    void onFilledSilence(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame) override;
    void queueChunk(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame, bool filled);
    void writeFilledStretches();
    bool nextChunk(Chunk& chunk);
    void record(const Chunk& chunk, bool& lengthReached);
    void switchFile(audio::CaptureTime nextFrame);
    WallTime boundaryNear(WallTime firstFrame) const;
    void keepToTheBoundary(audio::CaptureTime nextFrame);
    void placeOnceTheTimingSettled(audio::CaptureTime frame);
    void placeByTheSettledTiming(WallTime laterFrameCaptured);
    void resetFileState();
    void reportLateStart(const Chunk& chunk);
    void stampFirstSound(WallTime firstSound);
    void restampAfterTrailer();
    WallTime firstSoundOfNextFile(WallTime captured);
    std::optional<audio::CaptureTime> firstFrameMoment() const;
    audio::CaptureTime soundFileTime() const;
    void encodeSound(const std::int16_t* interleaved, std::size_t frames);
    void measureLoudness(const std::int16_t* interleaved, std::size_t frames, audio::CaptureTime firstFrame);
    void encodeAudioFrames(bool includingPartial);
    void addSilence(int samples);
    void sendAudioFrame(int samples);
    void drainAudio();
    void writeVideoFramesBefore(double seconds);
    void writeVideoFrame();
    void encodePicture(AVPacket* packet);
    void writePacket(AVPacket* packet, const AVCodecContext* encoder, AVStream* stream);
    void finish();
    void freeConvertBuffer();
    void stopListening();
    void keepWhatWasWritten();
    void flushToDiskIfDue(bool now);
    void throwIfWriteFailed(const char* what);
    void updateHeaderLengths();
    void syncToDisk();
    void throwIfFileRemoved();
    void closeOutput();
    void closeFinishedOutput(const char* ending);
    void updateOverruns();

    RecordingSetup setup_;
    RecordingFigures& figures_;

    std::optional<BackgroundVideo> background_;
    std::optional<SoundFile> soundFile_;
    std::shared_ptr<CaptureInput> captureInput_;
    bool capturing_ = false;
    std::uint64_t inputOverrunsAtStart_ = 0;

    std::string filePath_;  // the file being written
    WallTime fileEnd_{};    // continuous logging: the boundary the current file runs to
    mutable std::mutex switchMutex_;  // filePath_ for other threads, and switches_
    std::vector<FileSwitch> switches_;
    std::uint64_t soundFileFrames_ = 0;  // frames read from a sound file so far
    audio::CaptureTime soundFileStart_{};
    bool lateStartChecked_ = false;
    WallTime firstSoundExpected_{};  // the header's creation date when the file is opened
    std::optional<std::int64_t> firstSoundMicros_;  // known only once the first sound came
    std::optional<std::uint64_t> creationDateAt_;   // its place in the file
    std::optional<std::uint64_t> playDurationAt_;   // the header's play duration, and its preroll (ms)
    std::uint64_t prerollMs_ = 0;
    bool placedByYoungTiming_ = false;  // the file's first sound placed before the card's timing settled
    std::optional<audio::CaptureTime> timingSettledAt_;  // when the card's timing was first seen settled since
    bool switchDue_ = false;  // the current file is full: the next frame opens the next one
    std::string openedPath_;  // the file open now, held by output_
    bool loudnessFileOpen_ = false;  // the loudness measurement knows the file open now
    std::string follows_;     // the name of the file the one being opened goes on from (none for a run's first)

    std::unique_ptr<LockedOutput> output_;
    int outputFd_ = -1;  // the file FFmpeg writes through
    AVFormatContext* muxer_ = nullptr;
    AVIOContext* io_ = nullptr;
    bool headerWritten_ = false;
    // The header's length fields while the muxer writes packets (until its trailer).
    std::optional<AsfHeaderLengths> headerLengths_;
    // A sound format's header: its first sound's time and WAV's lengths.
    std::optional<SoundFormatHeader> soundHeader_;
    // The samples the audio encoder takes at a time (a codec of any frame
    // size, PCM, is given this many).
    static constexpr int kVariableFrameSamples = 4096;
    int frameSize_ = 0;
    std::int64_t packetsInFile_ = 0;  // sound packets written into the current file
    // An MP3 decoder's own delay, which LAME's tag leaves out of the encoder's.
    static constexpr int kMp3DecoderDelay = 528 + 1;
    std::string lostCause_ = "card_lost";  // the cause of the silence that fills an outage
    bool filledLast_ = false;              // the last frames taken were an outage's silence
    const bool startedAsDesignFile_ = setup_.format == OutputFormat::Wma;
    std::optional<std::pair<OutputFormat, int>> nextFormat_;  // under switchMutex_
    CodecContextPtr audioEncoder_, videoEncoder_;
    AVStream* audioStream_ = nullptr;
    AVStream* videoStream_ = nullptr;
    SwrPtr resampler_;
    AudioFifoPtr fifo_;
    FramePtr audioFrame_, videoFrame_;
    PacketPtr packet_;
    std::vector<std::uint8_t*> convertPlanes_;
    int convertCapacity_ = 0;
    std::int64_t audioPts_ = 0;       // samples sent to the audio encoder
    std::int64_t videoFrames_ = 0;    // pictures written to the current file
    double frameSeconds_ = 1.0;       // video frame time
    // The video encoder serves every file of the recording, so that a picture
    // coded for one file is written again into the next with the same codec
    // parameters.
    PicturePackets storedPictures_;
    PacketPtr videoPacket_;
    std::int64_t picturesEncoded_ = 0;
    bool storeFullReported_ = false;
    // Frames recorded into the files before the current one: the background
    // plays on across files instead of starting again in each.
    std::uint64_t framesBeforeFile_ = 0;

    std::uint64_t framesLimit_ = 0;   // input frames of the current file, 0 = no limit
    std::uint64_t framesTaken_ = 0;   // input frames in the current file
    std::vector<FilledStretch> filled_;  // of the current file

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Chunk> queue_;
    std::size_t queuedFrames_ = 0;
    std::deque<Chunk> taken_;  // taken from queue_ at one wake-up; encoding thread only
    std::uint64_t droppedChunks_ = 0;
    std::uint64_t droppedReported_ = 0;  // encoding thread only
    bool stopRequested_ = false;

    std::chrono::steady_clock::time_point lastFlush_, lastSync_;
};

}  // namespace olvo::encoder
