// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and saving the settings record and the main window's placement.
#include "settings/Options.h"

#include <cstdlib>

COptions* g_pOptions = nullptr;

namespace {

const int32_t kDefaultWindowWidth = 602;
const int32_t kDefaultWindowHeight = 350;

}  // namespace

std::string DefaultOutputPath() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    return "/";
}

void LoadOptions(IProfileStore& store) {
    if (!g_pOptions) return;
    // An empty stored OutputPath is kept: the default applies only to a missing value.
    g_pOptions->m_strOutputPath = store.GetString("OutputPath", DefaultOutputPath());
    int32_t width = store.GetInt("PageWidth", DEFAULT_PAGE_WIDTH);
    int32_t height = store.GetInt("PageHeight", DEFAULT_PAGE_HEIGHT);
    // A hand-edited or damaged file must not reach the renderer with a page it cannot
    // make. Both sides go back together: half of a stored page is a page nobody chose.
    if (!IsPageSizeInRange(width, height)) {
        width = DEFAULT_PAGE_WIDTH;
        height = DEFAULT_PAGE_HEIGHT;
    }
    g_pOptions->m_nPageWidth = width;
    g_pOptions->m_nPageHeight = height;
    int32_t parallel = store.GetInt("ParallelJobs", 0);
    g_pOptions->m_nParallelJobs = parallel < 0 ? 0 : parallel;
}

void SaveOptions(IProfileStore& store) {
    if (!g_pOptions) return;
    store.WriteString("OutputPath", g_pOptions->m_strOutputPath);
    store.WriteInt("PageWidth", g_pOptions->m_nPageWidth);
    store.WriteInt("PageHeight", g_pOptions->m_nPageHeight);
    store.WriteInt("ParallelJobs", g_pOptions->m_nParallelJobs);
}

void LoadWindowPlacement(IProfileStore& store, IMainWindowView& window) {
    int32_t left = store.GetInt("Left", 0);
    int32_t top = store.GetInt("Top", 0);
    int32_t bottom = store.GetInt("Bottom", 0);
    int32_t right = store.GetInt("Right", 0);

    // A stored Right of 0 means that no rectangle has been stored yet.
    if (right != 0) {
        // Width and height come from the stored edges; an edge left of or above the
        // screen origin is moved to 0, so the whole window shifts on screen unshrunk.
        int32_t width = right - left;
        int32_t height = bottom - top;
        window.MoveAndSize(left < 0 ? 0 : left, top < 0 ? 0 : top, width, height);
    } else {
        window.SetSize(kDefaultWindowWidth, kDefaultWindowHeight);
    }

    if (store.GetInt("Maximized", 0) != 0) window.ShowMaximized();
}

void SaveWindowPlacement(IProfileStore& store, const IMainWindowView& window) {
    bool maximized = window.IsMaximized();
    store.WriteInt("Maximized", maximized ? 1 : 0);
    // A maximized window keeps the rectangle stored by an earlier run, so that
    // un-maximizing after the next start returns to it.
    if (maximized) return;
    WindowRect rect = window.GetOuterRect();
    store.WriteInt("Left", rect.left);
    store.WriteInt("Top", rect.top);
    store.WriteInt("Bottom", rect.bottom);
    store.WriteInt("Right", rect.right);
}
