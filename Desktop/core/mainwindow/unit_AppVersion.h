#pragma once
#include <QString>

// The program's version as "major.minor.release.build", from the build's
// project version; computed once.
QString GetAppVersion();
