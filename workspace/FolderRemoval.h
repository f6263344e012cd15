// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Silent removal of a folder tree.
#include <string>
#include <vector>

// Removes a folder with all its contents, never following links. 1 when path is not an
// existing folder (nothing is done), else 0, whatever could not be removed.
int RemoveFolder(const std::string& path);

// Removes everything inside folder but the paths in keep (given as folder + "/" + the path
// inside it) and the folders that lead to them, never following links: what a conversion
// no longer needs goes while it still reads a few files of its scratch folder.
void RemoveFolderContentsExcept(const std::string& folder, const std::vector<std::string>& keep);
