// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Locks that tell a live owner from a gone one. The owner of a scratch folder or of a
// hidden temporary file holds an exclusive flock on it for as long as it uses it; the
// system drops the lock when the owner dies, however it dies. A cleaner that can take
// the lock knows the owner has gone.
#include <string>

namespace platform {

// Locks fd, just opened on path, for its owner: waits while a cleaner holds the lock,
// then checks that path still names that very file or folder. false when the cleaner
// removed it meanwhile: the caller closes fd and makes another one.
bool LockAsOwner(int fd, const std::string& path);

// Opens path (never through a link) and takes its lock without waiting. A descriptor that
// holds the lock when nobody else held it (its owner has gone), else -1.
int LockIfOwnerGone(const std::string& path);

}  // namespace platform
