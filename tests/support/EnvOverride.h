// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sets (or, for null, unsets) an environment variable for one scope.
#include <cstdlib>
#include <optional>
#include <string>

// Keeps the variable's earlier value, sets the new one and restores the earlier one on
// destruction. The environment is shared by the whole process, so overrides of one name must end
// in reverse order.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        Set(value);
    }
    ~EnvOverride() { Set(m_old ? m_old->c_str() : nullptr); }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    void Set(const char* value) {
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }
    std::string m_name;
    // Empty when the variable was unset, which differs from set to "".
    std::optional<std::string> m_old;
};
