// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Putting a finished file in place in the output folder in one step, so that no reader and
// no other process ever sees it half-written, and a kill at any moment leaves either the
// old state or the new file - plus, at most, a hidden temporary file that the next batch
// recognises as a dead instance's and removes.
#include <memory>
#include <string>

enum class PublishResult {
    Published,
    TargetTaken,  // replace was not allowed and a file of that name is there: it was kept
    Failed,       // nothing changed; errno-style reason given
};

// Copies source to target. With replace, an existing target is replaced atomically;
// without, the file appears only if target does not exist at that very moment (checked
// by the system, across processes). On failure, problem gets the system's reason.
PublishResult PublishFile(const std::string& source, const std::string& target, bool replace, std::string& problem);

// A copy of a finished file made ready in the folder of its target while something else
// (the check of the book) still reads the original, so that putting it in place later is
// a link or a rename only. The copy is an unnamed file of that folder (or, where the file
// system has none, a hidden temporary file that is locked while it exists), written and
// flushed to disk on a thread of its own. A copy that is never published, whatever the
// reason, is gone once the object is: nothing under the target's name or beside it stays.
class PreparedFile {
public:
    // Starts the copy. allowUnnamed false makes it use the hidden temporary file, as on a
    // file system without unnamed files.
    PreparedFile(const std::string& source, const std::string& target, bool allowUnnamed = true);
    // Stops a copy still under way, waits for it and removes what it wrote.
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;

    // Waits for the copy, then puts it in place under the rules of PublishFile: replaced
    // atomically with replace, else only if no file of that name is there at that very
    // moment. Once only; a copy that failed gives Failed with the system's reason.
    PublishResult Publish(bool replace, std::string& problem);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

// Copies source into target, a file of the conversion's own private folder (made, or
// emptied when it is there; a link there is not followed), read and written in full: a
// write that runs short is the system's reason for it ("No space left on device"), never
// a bare input/output error. On failure, problem gets that reason.
bool CopyPrivateFile(const std::string& source, const std::string& target, std::string& problem);

// Removes the hidden temporary files that PublishFile left in folder when its process
// died; never one whose process still runs.
void RemoveStaleTemporaries(const std::string& folder);
