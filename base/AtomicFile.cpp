#include "base/AtomicFile.h"

#include "base/Error.h"

namespace base {

AtomicFile::AtomicFile(std::string finalPath, Existing existing)
    : final_(std::move(finalPath)), temporary_(PlatformFile::temporaryNameBeside(final_)), existing_(existing)
{
    if (existing_ == Existing::Refuse && PlatformFile::exists(final_))
        throw Error("'" + final_ + "' already exists; it is never overwritten");
    PlatformFile::remove(temporary_);
}

AtomicFile::~AtomicFile()
{
    if (state_ != State::Open) return;
    try {
        file_.reset();
        PlatformFile::remove(temporary_);
    } catch (...) {
        // Nothing to tell from a destructor; the temporary name shows what it is.
    }
}

void AtomicFile::createTemporary()
{
    file_ = PlatformFile::open(temporary_, PlatformFile::Mode::CreateNew);
    if (existing_ != Existing::Replace || !PlatformFile::exists(final_)) return;
    // The replacement shows no more, and no less, than the file it replaces.
    std::unique_ptr<PlatformFile> model;
    try {
        model = PlatformFile::open(final_, PlatformFile::Mode::ReadOnly);
    } catch (const Error&) {
        return; // a file we may not read keeps the rights a new file gets
    }
    file_->takePermissionsOf(*model);
}

void AtomicFile::append(std::string_view bytes)
{
    if (!file_) createTemporary();
    file_->writeAt(written_, bytes.data(), bytes.size());
    written_ += bytes.size();
}

void AtomicFile::sync()
{
    if (!file_) file_ = PlatformFile::open(temporary_, PlatformFile::Mode::ReadWrite);
    file_->sync();
}

void AtomicFile::commit()
{
    sync();
    file_.reset();
    if (existing_ == Existing::Replace)
        PlatformFile::renameReplacing(temporary_, final_);
    else
        PlatformFile::renameNoReplace(temporary_, final_);
    state_ = State::Committed;
    PlatformFile::syncDirectoryOf(final_);
}

void AtomicFile::keep()
{
    file_.reset();
    state_ = State::Kept;
}

void AtomicFile::writeWhole(const std::string& path, std::string_view bytes)
{
    std::unique_ptr<AtomicFile> staged;
    try {
        staged = std::make_unique<AtomicFile>(path, Existing::Replace);
        staged->createTemporary();
    } catch (const Error&) {
        if (!PlatformFile::exists(path)) throw;
        const std::unique_ptr<PlatformFile> file = PlatformFile::open(path, PlatformFile::Mode::ReadWrite);
        file->writeAt(0, bytes.data(), bytes.size());
        file->truncate(bytes.size());
        file->sync();
        return;
    }
    staged->append(bytes);
    staged->commit();
}

} // namespace base
