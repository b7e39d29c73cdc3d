#include "jet/StagedFile.h"

#include "base/PlatformFile.h"
#include "jet/EntryRunFile.h"
#include "jet/Pager.h"

namespace jet {

StagedFile::StagedFile(std::string finalPath) : file_(std::move(finalPath), base::AtomicFile::Existing::Refuse)
{
    // Files of these names are what an earlier process of the same id left.
    removeCompanions();
}

StagedFile::~StagedFile()
{
    if (published_) return;
    try {
        removeCompanions();
    } catch (...) {
        // Nothing to tell from a destructor; the temporary name shows what it is.
    }
}

void StagedFile::removeCompanions()
{
    base::PlatformFile::remove(Pager::journalPath(path()));
    base::PlatformFile::remove(EntryRunFile::pathFor(path()));
}

void StagedFile::publish()
{
    file_.commit();
    published_ = true;
}

} // namespace jet
