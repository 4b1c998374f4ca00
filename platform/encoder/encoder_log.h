#pragma once
// The encoder's diagnostic channel, "olvo.encoder": every failure of a start
// or of a running recording, and sound dropped because the encoder fell
// behind, with its cause. QT_LOGGING_RULES and the journal show it.
//
// FFmpeg's own messages go to "olvo.ffmpeg": its fatal ones as warnings, its
// errors as information and its warnings as debug lines. The encoders' rate
// control speaks at FFmpeg's error level at every start ("rc buffer
// underflow") about what is no fault of the recording, so by default only the
// fatal ones show; QT_LOGGING_RULES="olvo.ffmpeg.info=true" shows the rest.

#include <QLoggingCategory>

namespace olvo::encoder {
Q_DECLARE_LOGGING_CATEGORY(lcEncoder)
Q_DECLARE_LOGGING_CATEGORY(lcFfmpeg)

// FFmpeg's log through "olvo.ffmpeg" from now on (once per process).
void routeFfmpegLog();
}
