#pragma once
// Lets GoogleTest print QString values in its failure messages.
#include <QString>
#include <ostream>

inline std::ostream& operator<<(std::ostream& out, const QString& text) { return out << text.toStdString(); }
