// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings record and the four operations that move it between the store, the record
// and the main window.
#include <cstdint>
#include <string>

#include "PageSizes.h"
#include "ProfileStore.h"

class COptions {
public:
    virtual ~COptions() = default;
    std::string m_strOutputPath;
    int32_t m_nPageWidth = DEFAULT_PAGE_WIDTH;    // millimetres
    int32_t m_nPageHeight = DEFAULT_PAGE_HEIGHT;  // millimetres
    int32_t m_nParallelJobs = 0;                  // books converted at once; 0 = as many as the machine allows
};

extern COptions* g_pOptions;

// Default output folder: the user's home folder.
std::string DefaultOutputPath();

// A stored page whose width or height lies outside PAGE_SIDE_MIN to PAGE_SIDE_MAX is
// replaced as a whole by the default page, as is a negative number of books at once by 0.
void LoadOptions(IProfileStore& store);
void SaveOptions(IProfileStore& store);
void LoadWindowPlacement(IProfileStore& store, IMainWindowView& window);
void SaveWindowPlacement(IProfileStore& store, const IMainWindowView& window);
