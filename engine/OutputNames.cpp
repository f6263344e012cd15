// SPDX-License-Identifier: GPL-3.0-or-later
// Which job of a batch owns each output name: the first book of the list to have a name
// owns it for the whole batch, whichever of them starts first, so that two books of the
// same name never write one file; a book added during the batch claims its name when it
// starts. Both run under m_hLock.
#include "engine/TomewrightEng.h"

void TomewrightEng::AssignOutputNames(const std::vector<std::string>& sources, const std::string& folder) {
    m_batchOutputs.clear();
    for (size_t i = 0; i < sources.size(); ++i)
        m_batchOutputs.emplace(MakeOutputPath(sources[i], folder), static_cast<int32_t>(i));
}

bool TomewrightEng::ClaimOutputName(const std::string& output, int32_t index) {
    return m_batchOutputs.emplace(output, index).first->second == index;
}
