#pragma once
// The subtitle file of a recording that starts at 23:59:58 on 14 February 2006
// and lasts two seconds, for channel R1: three cues, 201 bytes, the third one
// on the next day at 00:00:00.
namespace olvo::test {

inline const char* const kMidnightExample =
    "1\n00:00:00.000 --> 00:00:01.000\nCh:R1, D: 2006.02.14, T: 23:59:58\n\n"
    "2\n00:00:01.000 --> 00:00:02.000\nCh:R1, D: 2006.02.14, T: 23:59:59\n\n"
    "3\n00:00:02.000 --> 00:00:03.000\nCh:R1, D: 2006.02.15, T: 00:00:00\n\n";

}  // namespace olvo::test
