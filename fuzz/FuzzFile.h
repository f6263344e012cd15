// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The libraries under test read files by name: each input is written to one memory file of
// this process, named by its /proc path.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Replaces the memory file's content with the input; returns its path.
std::string InputAsFile(const uint8_t* data, size_t size);

}  // namespace fuzz
