// Writes of many pieces at once: the commit's runs of pages and the journal's batches.
#include "base/PlatformFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base::PlatformFile;

TEST(PlatformFile, PiecesLandInOrderFromTheOffsetWhateverTheirNumber)
{
    fs::path path = fs::temp_directory_path() / "usbkey-platform-file-pieces.bin";
    fs::remove(path);
    // More pieces than one system call takes (1024 on Linux), empty ones among them.
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(i % 7 == 3 ? std::string() : std::string(size_t(i % 13 + 1), char('a' + i % 26)));
    std::vector<PlatformFile::Piece> pieces;
    std::string expected(5, 'x');
    for (const std::string& t : texts) {
        pieces.push_back({t.data(), t.size()});
        expected += t;
    }
    {
        auto file = PlatformFile::open(path.string(), PlatformFile::Mode::CreateNew);
        file->writeAt(0, "xxxxxxx", 7);
        file->writeAt(5, pieces.data(), pieces.size());
        file->startWriteback(0, expected.size());
        file->sync();
        ASSERT_EQ(file->size(), expected.size());
        std::string back(expected.size(), '\0');
        ASSERT_EQ(file->readAt(0, back.data(), back.size()), back.size());
        EXPECT_EQ(back, expected);
        file->writeAt(0, pieces.data(), 0); // nothing to write
        EXPECT_EQ(file->size(), expected.size());
    }
    fs::remove(path);
}

} // namespace
