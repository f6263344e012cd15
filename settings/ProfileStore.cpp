// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory profile store used by tests and the command-line front end.
#include "settings/ProfileStore.h"

// Strings and integers lie in two separate maps, so a name written as one type is still missing to
// the getter of the other, which returns its default. Reads use find rather than operator[], so
// asking for a missing name adds no entry.
std::string MemoryProfileStore::GetString(const std::string& name, const std::string& def) {
    auto found = m_strings.find(name);
    return found == m_strings.end() ? def : found->second;
}

int32_t MemoryProfileStore::GetInt(const std::string& name, int32_t def) {
    auto found = m_ints.find(name);
    return found == m_ints.end() ? def : found->second;
}

void MemoryProfileStore::WriteString(const std::string& name, const std::string& value) { m_strings[name] = value; }

void MemoryProfileStore::WriteInt(const std::string& name, int32_t value) { m_ints[name] = value; }

bool MemoryProfileStore::Has(const std::string& name) const {
    return m_strings.count(name) != 0 || m_ints.count(name) != 0;
}
