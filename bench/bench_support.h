#pragma once
// Shared by the encoder's benchmarks: CPU seconds of this process or its
// children, a program run to its end, and the station's profile written out
// (the recorder's resources are not linked into a benchmark).

#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace olvo::bench {

inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Runs a program to its end; false when it failed.
inline bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline const std::string kStationProfile = R"(<profile version="589824" storageformat="1" name="bench" description="">
  <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="1" bitrate="64040">
    <wmmediatype subtype="{00000161-0000-0010-8000-00AA00389B71}">
      <waveformatex wFormatTag="353" nChannels="2" nSamplesPerSec="44100" nAvgBytesPerSec="8005" nBlockAlign="1487" wBitsPerSample="16"/>
    </wmmediatype>
  </streamconfig>
  <streamconfig majortype="{73646976-0000-0010-8000-00AA00389B71}" streamnumber="2" bitrate="12000">
    <videomediaprops maxkeyframespacing="10000000" quality="10"/>
    <wmmediatype subtype="{33564D57-0000-0010-8000-00AA00389B71}">
      <videoinfoheader dwbitrate="12000" avgtimeperframe="10000000">
        <bitmapinfoheader biwidth="0" biheight="0" bicompression="WMV3"/>
      </videoinfoheader>
    </wmmediatype>
  </streamconfig>
</profile>)";

// The same profile with the sound alone (no video stream).
inline std::string stationSoundProfile() {
    std::string xml = kStationProfile;
    const std::size_t video = xml.find("<streamconfig majortype=\"{73646976");
    const std::string end = "</streamconfig>\n";
    const std::size_t videoEnd = xml.find(end, video);
    if (video == std::string::npos || videoEnd == std::string::npos) return {};  // refused by the encoder
    // From the start of the video stream's line to the end of its closing tag's line.
    const std::size_t lineStart = xml.rfind('\n', video) + 1;
    return xml.erase(lineStart, videoEnd + end.size() - lineStart);
}

}  // namespace olvo::bench
