// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cores a batch may use, shared between the engine and the tools it runs: a folder of
// lock files, one per core. Whoever runs something that keeps a core busy (a book, one part
// of a book being rendered) holds one of them with an exclusive flock. The system gives a
// lock back when its holder ends, however it ends, so a tool that is killed never takes a
// core with it. Only the folder's path passes to a tool (in its environment).
#include <string>

namespace platform {

// The environment variable that names the folder for the tools.
inline constexpr const char* kCoreSlotsVariable = "TOMEWRIGHT_CORE_SLOTS";

// Writes `count` slot files into the existing, private `folder`. False (errno set) when
// one cannot be written.
bool CreateCoreSlots(const std::string& folder, int count);
// How many slot files `folder` holds (at most 256); 0 when it holds none or is unreadable.
int CountCoreSlots(const std::string& folder);

// One core taken from a folder of slots; given back when released or destroyed.
class CoreSlot {
public:
    CoreSlot() = default;
    ~CoreSlot() { Release(); }
    CoreSlot(CoreSlot&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CoreSlot& operator=(CoreSlot&& other) noexcept;
    CoreSlot(const CoreSlot&) = delete;
    CoreSlot& operator=(const CoreSlot&) = delete;

    // Takes any free slot of `folder` without waiting; false when all are held.
    bool TryTake(const std::string& folder);
    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    int m_fd = -1;
};

}  // namespace platform
