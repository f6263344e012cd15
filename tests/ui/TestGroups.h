// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The groups of window tests, by name.
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

std::map<std::string, std::function<std::unique_ptr<QObject>()>> TestGroups();
