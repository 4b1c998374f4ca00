#pragma once
// The levels of a card over the last second, measured from the sound its
// capture keeps, only when someone asks: the service runs no level meter.

#include <QString>

#include <optional>

namespace olvo::service {

struct Levels {
    // dBFS of the left and right channels; kFloor stands for silence.
    double peak[2] = {kFloor, kFloor};
    double rms[2] = {kFloor, kFloor};
    static constexpr double kFloor = -100.0;
};

// Nothing when the card's stream is not open (or it kept no sound).
std::optional<Levels> levelsOfLastSecond(const QString& card);

}  // namespace olvo::service
