#pragma once
#include <QString>

// This user's private temporary folder: <temp>/QOR3-<uid>, mode 0700, owned by
// the user. When that name is taken by something else (another user, a link,
// loose permissions) a fresh private folder is made for this process instead.
// Empty text when no private folder can be had.
QString PrivateTempFolder();

// A sub-folder of the private folder (created, mode 0700); Name must be a
// single path segment. Empty text on failure.
QString PrivateTempSubFolder(const QString &Name);
