#pragma once

#include <QString>

namespace browser {

// The web engine's versions as it reports them: Qt WebEngine's and its Chromium's, e.g.
// "Qt WebEngine 6.8.2, Chromium 122.0.6261.171 (security fixes up to 132.0.6834.111)".
// Needs the application object; on Qt before 6.6 it starts the engine to ask it.
QString engineVersion();

// Whether the command line asks for the versions (--version).
bool wantsVersion(int argc, char *argv[]);
// Prints the program's version and its engine's, without showing anything; the exit code.
int printVersion(int argc, char *argv[], const QString &programVersion);

} // namespace browser
