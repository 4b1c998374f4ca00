#pragma once
// The levels of a card over the last second, worked out only when someone
// asks (the service runs no level meter): the station's card watch keeps the
// last second of sound, and the status reads a copy of it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace olvo::service {

struct Levels {
    // dBFS of the left and right channels; kFloor stands for silence.
    double peak[2] = {kFloor, kFloor};
    double rms[2] = {kFloor, kFloor};
    static constexpr double kFloor = -100.0;
};

// The peak and RMS levels of interleaved stereo frames; nothing without frames.
std::optional<Levels> levelsOf(const std::vector<std::int16_t>& interleaved);

// The last second of a card's sound, written on the capture thread (a copy,
// nothing worked out there) and read from any thread.
class LastSecond {
public:
    void add(const std::int16_t* interleaved, std::size_t frames);
    void clear();
    std::vector<std::int16_t> frames() const;  // oldest first

private:
    mutable std::mutex mutex_;
    std::vector<std::int16_t> ring_;  // one second of interleaved frames
    std::size_t next_ = 0;            // where the next frame goes, in samples
    bool full_ = false;
};

}  // namespace olvo::service
