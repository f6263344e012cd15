// SPDX-License-Identifier: GPL-3.0-or-later
// The job list, the supported-file test and the event callback of TomewrightEng.
#include "engine/TomewrightEng.h"

#include <new>

#include "stdutil/PathHelpers.h"
#include "runner/ToolRunner.h"

TomewrightEng::TomewrightEng() = default;

TomewrightEng::~TomewrightEng() {
    WaitForWorker();
    m_items.clear();
}

bool TomewrightEng::IsSupportedFile(const std::string& path) const {
    const char* extensions = GetSourceExtensions();
    if (!extensions || !*extensions) return true;
    // The last '.' of the whole path, not just of the file name.
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot + 1 == path.size()) return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The list itself is compared as it is: an entry in capitals matches nothing.
    std::vector<std::string> accepted;
    SplitList(extensions, accepted);
    for (const std::string& entry : accepted) {
        if (entry == extension) return true;
    }
    return false;
}

int32_t TomewrightEng::AddItem(const std::string& path) {
    if (!IsSupportedFile(path)) return -1;
    try {
        auto item = std::make_unique<ConvertItem>();
        item->strSource = path;
        std::lock_guard<std::mutex> lock(m_hLock);
        m_items.push_back(std::move(item));
        return static_cast<int32_t>(m_items.size()) - 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

void TomewrightEng::RemoveItem(int32_t index) {
    if (!JoinFinishedWorker()) return;
    std::lock_guard<std::mutex> lock(m_hLock);
    if (index >= 0 && index < static_cast<int32_t>(m_items.size())) m_items.erase(m_items.begin() + index);
}

void TomewrightEng::ClearItems() {
    if (!JoinFinishedWorker()) return;
    std::lock_guard<std::mutex> lock(m_hLock);
    m_items.clear();
}

ConvertItem TomewrightEng::GetItem(int32_t index) const {
    ConvertItem copy;
    std::lock_guard<std::mutex> lock(m_hLock);
    if (index >= 0 && index < static_cast<int32_t>(m_items.size())) copy = *m_items[index];
    return copy;
}

int32_t TomewrightEng::GetItemCount() const {
    std::lock_guard<std::mutex> lock(m_hLock);
    return static_cast<int32_t>(m_items.size());
}

void TomewrightEng::SetItemState(int32_t index, int32_t state) {
    {
        std::lock_guard<std::mutex> lock(m_hLock);
        if (index < 0 || index >= static_cast<int32_t>(m_items.size())) return;
        m_items[index]->nState = state;
    }
    // Raised after the lock is released, so the callback may call GetItem.
    RaiseEvent(EVENT_ITEM_STATE, index, state);
}

void TomewrightEng::SetOutputFolder(const std::string& folder) {
    // The worker reads the folder under the lock when it derives an output path.
    std::lock_guard<std::mutex> lock(m_hLock);
    m_strOutputFolder = folder;
}

std::string TomewrightEng::GetFailureReason(int32_t index) const {
    std::lock_guard<std::mutex> lock(m_hLock);
    if (index < 0 || index >= static_cast<int32_t>(m_items.size())) return {};
    return m_items[index]->strReason;
}

void TomewrightEng::TakeToolOutput(const char* text) {
    RecordToolOutput(text);
    OnToolOutput(text);
}

void TomewrightEng::RecordToolOutput(const char* /*text*/) {}

bool TomewrightEng::RunTool(const std::string& command, const ToolLimits& limits, ToolRunResult* result) {
    ToolRunResult run = RunToolCommand(
        command, [this] { return IsRunning(); }, [this](const char* text) { TakeToolOutput(text); }, limits);
    bool ended = run.end == ToolEnd::Ended;
    if (result) *result = std::move(run);
    return ended && IsRunning();
}

void TomewrightEng::SetCallback(ConvertCallback pfnCallback, void* pUserData) {
    m_pfnCallback = pfnCallback;
    m_pUserData = pUserData;
}

int32_t TomewrightEng::RaiseEvent(int32_t nKind, int32_t nIndex, int32_t nValue) {
    // Once the engine is being destroyed from one of its workers, nobody is told anything.
    if (!m_pfnCallback || m_pLife->bOrphaned.load()) return 0;
    return m_pfnCallback(m_pUserData, nKind, nIndex, nValue);
}
