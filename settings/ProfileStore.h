// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A per-user store of named string and integer values, and the view of the main window
// that the placement functions need. The window program implements both on Qt; tests and
// the command-line front end use the in-memory store.
#include <cstdint>
#include <map>
#include <string>

class IProfileStore {
public:
    virtual ~IProfileStore() = default;
    virtual std::string GetString(const std::string& name, const std::string& def) = 0;
    virtual int32_t GetInt(const std::string& name, int32_t def) = 0;
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
    virtual void WriteInt(const std::string& name, int32_t value) = 0;
};

class MemoryProfileStore : public IProfileStore {
public:
    std::string GetString(const std::string& name, const std::string& def) override;
    int32_t GetInt(const std::string& name, int32_t def) override;
    void WriteString(const std::string& name, const std::string& value) override;
    void WriteInt(const std::string& name, int32_t value) override;
    bool Has(const std::string& name) const;

    std::map<std::string, std::string> m_strings;
    std::map<std::string, int32_t> m_ints;
};

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class IMainWindowView {
public:
    virtual ~IMainWindowView() = default;
    virtual bool IsMaximized() const = 0;
    virtual WindowRect GetOuterRect() const = 0;  // screen pixels, frame included
    virtual void MoveAndSize(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void SetSize(int32_t width, int32_t height) = 0;
    virtual void ShowMaximized() = 0;
};
