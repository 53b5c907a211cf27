#pragma once

#include <QString>

namespace chopmark::sign {

// While armed, a stop by SIGINT, SIGTERM, SIGHUP or SIGQUIT first removes
// the temporary certificate database's folder (it holds the imported private
// key), then stops the program as the signal would have. One folder at a
// time; the files removed are those NSS and the signing put there.
void armStopCleanup(const QString& folder);
void disarmStopCleanup();

} // namespace chopmark::sign
