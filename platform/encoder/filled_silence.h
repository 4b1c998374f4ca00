#pragma once
// Where a recording holds silence in place of sound that was not captured
// (its card was lost): a small file beside the recording, named like it with
// the ending `.gaps`, one stretch a line: the cause, the first frame and the
// number of frames (44 100 a second, counted from the file's first sound).
// The recording's sound itself cannot tell such silence from a quiet studio;
// what reads the archive lists these stretches as gaps with their cause.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace olvo::encoder {

struct FilledStretch {
    std::string cause;  // "card_lost"
    std::uint64_t firstFrame = 0;
    std::uint64_t frames = 0;
    bool operator==(const FilledStretch&) const = default;
};

// The `.gaps` file of a recording.
std::filesystem::path filledSilencePath(const std::filesystem::path& recording);

// Written whole (a temporary file renamed over it); nothing is written for
// no stretches. The error, or nothing.
std::error_code writeFilledSilence(const std::filesystem::path& recording, const std::vector<FilledStretch>& stretches);

// The stretches of a recording; none when it has no `.gaps` file. Lines that
// cannot be read are passed over.
std::vector<FilledStretch> readFilledSilence(const std::filesystem::path& recording);

// Adds frames to the last stretch when they follow it with the same cause,
// else a new stretch.
void addFilledFrames(std::vector<FilledStretch>& stretches, const std::string& cause, std::uint64_t firstFrame,
                     std::uint64_t frames);

}  // namespace olvo::encoder
