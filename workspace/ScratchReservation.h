// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder of the scratch folder reserved for one user - a conversion or a tool run - and
// locked for as long as it is reserved, so that a later start of the program can tell the
// leftovers of a dead instance from the folders of a running one.
#include <string>

class ScratchReservation {
public:
    ScratchReservation() = default;
    ~ScratchReservation() { Release(); }
    ScratchReservation(const ScratchReservation&) = delete;
    ScratchReservation& operator=(const ScratchReservation&) = delete;

    // Reserves and locks a folder named MakeScratchName(prefix). false (and Path() empty)
    // when no name can be made.
    bool Reserve(const std::string& prefix);
    const std::string& Path() const { return m_path; }
    // Removes the folder with everything in it, then gives up the lock.
    void Release();

private:
    std::string m_path;
    int m_lockFd = -1;
};

// Removes what dead instances left in the scratch folder: every folder whose lock can be
// taken and every loose file. Folders that a running conversion or tool run holds are
// never touched, whichever process holds them.
void RemoveStaleScratch();
