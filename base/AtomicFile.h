#pragma once
#include "base/PlatformFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// A file written whole under a temporary name beside its final path and put
// in place, complete and synced, by commit(): the file is synced, renamed
// to its final path and the folder synced, so that after a crash or power
// loss the path holds the old file or the new one, never a part of each.
// The export file, the layout file and the engine's new files (copies,
// created databases) are all written this way.
//
// The temporary name holds the process id (PlatformFile::temporaryNameBeside):
// a file of that name is what an earlier process of the same id left, and is
// removed before the write starts. Dropped without commit() or keep(), the
// temporary file is removed.
class AtomicFile {
public:
    enum class Existing {
        Replace, // a file at the final path is replaced in one step; the new one takes its access rights
        Refuse,  // a file at the final path is never written over (base::Error, also at commit)
    };

    // Throws base::Error when `existing` is Refuse and the final path exists.
    AtomicFile(std::string finalPath, Existing existing);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& finalPath() const { return final_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Appends to the temporary file, creating it on the first call. Throws
    // base::Error naming the file and the system's reason.
    void append(std::string_view bytes);
    // Makes what was appended durable under the temporary name, for a
    // caller that commits something else before the file takes its name.
    void sync();
    // Syncs the temporary file (also one another writer built at
    // temporaryPath(), which it must have closed), gives it the final name
    // and syncs the folder. Throws base::Error; the temporary file then stays
    // until this object is dropped.
    void commit();
    // Leaves the temporary file where it is: its content is needed, and the
    // caller tells the user its name.
    void keep();

    // `bytes` as the whole content of `path`, replacing any file there. A
    // folder that refuses new files cannot hold the temporary file: an
    // existing file there is then rewritten over its own bytes (synced, but
    // a crash meanwhile can leave it part old, part new). Throws base::Error.
    static void writeWhole(const std::string& path, std::string_view bytes);

private:
    void createTemporary();

    std::string final_;
    std::string temporary_;
    Existing existing_;
    std::unique_ptr<PlatformFile> file_;
    uint64_t written_ = 0;
    enum class State { Open, Committed, Kept } state_ = State::Open;
};

} // namespace base
