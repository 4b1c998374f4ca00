#pragma once
// The audio layer's diagnostic category: failures, reopens and overruns of the
// sound cards, for QT_LOGGING_RULES and the journal.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(olvoAudio)
