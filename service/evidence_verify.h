#pragma once
// olvoctl verify: a station folder's recordings checked against its signed
// manifests, without a running olvod.

#include <QStringList>

namespace olvo::service {

// `verify --folder FOLDER [--date YYYY-MM-DD | --from YYYY-MM-DD --to YYYY-MM-DD]
// [--key PUBLIC_KEY.pem] [--config FILE]` (the arguments after olvoctl).
// Prints the report; 0 whole, 1 broken (each place named), 2 wrong use.
int runVerify(const QStringList& arguments);

}  // namespace olvo::service
