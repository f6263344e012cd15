// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Silent removal of a folder tree.
#include <string>

// Removes a folder with all its contents, never following links. 1 when path is not an
// existing folder (nothing is done), else 0, whatever could not be removed.
int RemoveFolder(const std::string& path);
