#include "platform/encoder/encoder_log.h"

namespace olvo::encoder {
// Failures and drops are warnings; starts and ends are information; nothing
// is chattier than that by default.
Q_LOGGING_CATEGORY(lcEncoder, "olvo.encoder", QtInfoMsg)
}
