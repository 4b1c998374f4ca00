#pragma once
// Files as the recorder leaves them beside a recording, for tests that read or
// make them.

#include <filesystem>
#include <string>
#include <vector>

namespace olvo::test {

// Eight seconds of sound (441 Hz) and picture written by ffmpeg as a stream,
// the way a file looks while the encoder still writes it: no final sizes, no
// index. Made once per test program.
const std::string& streamedRecording();

// The text lines of a subtitle file's cues ("Ch: ..."), in order.
std::vector<std::string> cueTexts(const std::filesystem::path& subtitle);

}  // namespace olvo::test
