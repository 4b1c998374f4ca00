#pragma once
// The encoder's diagnostic channel, "olvo.encoder": every failure of a start
// or of a running recording, and sound dropped because the encoder fell
// behind, with its cause. QT_LOGGING_RULES and the journal show it.

#include <QLoggingCategory>

namespace olvo::encoder {
Q_DECLARE_LOGGING_CATEGORY(lcEncoder)
}
