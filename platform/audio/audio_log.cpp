/*
 * Defines the category with debug messages off unless logging rules enable them.
 */
#include "platform/audio/audio_log.h"

Q_LOGGING_CATEGORY(olvoAudio, "olvo.audio", QtInfoMsg)
