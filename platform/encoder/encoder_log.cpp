#include "platform/encoder/encoder_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QRegularExpression>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace olvo::encoder {
// Failures and drops are warnings; starts and ends are information; nothing
// is chattier than that by default.
Q_LOGGING_CATEGORY(lcEncoder, "olvo.encoder", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFfmpeg, "olvo.ffmpeg", QtWarningMsg)

namespace {

void toCategory(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    const bool shown = level <= AV_LOG_FATAL ? lcFfmpeg().isWarningEnabled()
                       : level <= AV_LOG_ERROR ? lcFfmpeg().isInfoEnabled()
                                               : lcFfmpeg().isDebugEnabled();
    if (!shown) return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    // A message may quote a URL it opens: its password is never shown.
    static const QRegularExpression password(QStringLiteral(R"((://[^/@\s:]*):[^/@\s]*@)"));
    const QString text = QString::fromUtf8(line).trimmed().replace(password, QStringLiteral("\\1:***@"));
    if (text.isEmpty()) return;
    if (level <= AV_LOG_FATAL) qCWarning(lcFfmpeg).noquote() << text;
    else if (level <= AV_LOG_ERROR) qCInfo(lcFfmpeg).noquote() << text;
    else qCDebug(lcFfmpeg).noquote() << text;
}

}  // namespace

void routeFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_flags(AV_LOG_SKIP_REPEATED);
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(toCategory);
    });
}

}  // namespace olvo::encoder
