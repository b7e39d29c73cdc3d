#pragma once
#include "base/AtomicFile.h"

#include <string>

namespace jet {

// A new database built under a temporary name beside its final path and put
// in place, complete and synced, by publish() (base::AtomicFile, refusing an
// existing file). A process killed while building leaves nothing at the
// final path (only the temporary file, whose name holds its process id), and
// the final path is never written over. Besides the file, the engine may
// leave a journal and a sort file beside the temporary name: they go with it.
class StagedFile {
public:
    // Throws JetError when `finalPath` exists.
    explicit StagedFile(std::string finalPath);
    // Removes the temporary file, its journal and its sort file unless published.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where to build the file.
    const std::string& path() const { return file_.temporaryPath(); }
    const std::string& finalPath() const { return file_.finalPath(); }
    // Syncs the file and renames it to the final path. Whatever wrote it must
    // have closed it.
    void publish();

private:
    void removeCompanions();

    base::AtomicFile file_;
    bool published_ = false;
};

} // namespace jet
