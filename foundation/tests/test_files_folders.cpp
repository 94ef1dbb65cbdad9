#include "foundation/tests/temp_folder.h"
#include "foundation/xexception.h"
#include "foundation/xfilespec.h"
#include "foundation/xfolderiterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using foundation_test::ErrorText;

class FolderTest : public foundation_test::TempFolderTest
{
protected:
    // Creates the files and folders named (a trailing '/' marks a folder) under the root.
    void Make(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            Spec(name).Create();
        }
    }
    bool Present(const std::string& name) const
    {
        struct stat info
        {
        };
        return lstat((Root() + name).c_str(), &info) == 0;
    }
    std::set<std::string> List(const char* pattern, uint32_t flags,
                               std::set<uint32_t>* attributes = nullptr) const
    {
        std::set<std::string> found;
        XFolderIterator it(XFileSpec(Root()), pattern, flags);
        XFileSpec entry;
        uint32_t attrs = 0;
        for (bool more = it.First(entry, attrs); more; more = it.Next(entry, attrs)) {
            found.insert(std::string(entry.GetPath()).substr(Root().size()));
            if (attributes != nullptr) {
                attributes->insert(attrs);
            }
        }
        return found;
    }
};

TEST_F(FolderTest, IteratorPatternsAndFlags)
{
    Make({"Update 20141223220519.PDU", "x.pdu", "noext", ".profile", "aatp1.txt", "AATPfolder/", "AATD2/",
          ".hidden/", "sub/inner.pdu"});
    struct Case
    {
        const char* pattern;
        uint32_t flags;
        std::set<std::string> entries;
    };
    const Case cases[] = {
        {"*.pdu", 0, {"Update 20141223220519.PDU", "x.pdu"}},
        {nullptr, 0, {"Update 20141223220519.PDU", "x.pdu", "noext", ".profile", "aatp1.txt"}},
        {"*.*",
         XFolderIterator::IncludeFolders,
         {"Update 20141223220519.PDU", "x.pdu", "noext", ".profile", "aatp1.txt", "AATPfolder/", "AATD2/",
          "sub/"}},
        {"AATP*", 0, {"aatp1.txt"}},
        {"AATP*", XFolderIterator::IncludeFolders, {"aatp1.txt", "AATPfolder/"}},
        {"AATD*", XFolderIterator::IncludeFolders, {"AATD2/"}},
        {"nothing*", XFolderIterator::IncludeFolders, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern == nullptr ? "(none)" : c.pattern);
        EXPECT_EQ(List(c.pattern, c.flags), c.entries);
    }
    std::set<uint32_t> attributes;
    List("AATP*", XFolderIterator::IncludeFolders, &attributes);
    EXPECT_EQ(attributes, (std::set<uint32_t>{XFolderIterator::AttrNormal, XFolderIterator::AttrDirectory}));
}

TEST_F(FolderTest, IteratorOnMissingOrEmptyFolderFindsNothing)
{
    for (const XFileSpec& folder : {Spec("missing/"), XFileSpec()}) {
        SCOPED_TRACE(folder.GetPath());
        XFolderIterator it(folder, "*.*", XFolderIterator::IncludeFolders);
        XFileSpec entry;
        uint32_t attributes = 0;
        EXPECT_FALSE(it.First(entry, attributes));
        EXPECT_FALSE(it.Next(entry, attributes));
    }
}

TEST_F(FolderTest, DeleteMatchingIgnoresCase)
{
    Make({"Update 20141223220519.PDU", "Update 20141224080000.pdu", "keep.pef", "keep.pdu.bak", "folder.pdu/",
          "SchoolConfig.xml"});
    Spec("SchoolConfig.xml").DeleteMatching(nullptr, "*.pdu");
    EXPECT_FALSE(Present("Update 20141223220519.PDU"));
    EXPECT_FALSE(Present("Update 20141224080000.pdu"));
    EXPECT_TRUE(Present("keep.pef"));
    EXPECT_TRUE(Present("keep.pdu.bak"));
    EXPECT_TRUE(Present("folder.pdu"));
    EXPECT_TRUE(Present("SchoolConfig.xml"));

    // Without a pattern every file goes, sub-folders stay.
    XFileSpec(Root()).DeleteMatching();
    EXPECT_FALSE(Present("keep.pef"));
    EXPECT_FALSE(Present("SchoolConfig.xml"));
    EXPECT_TRUE(Present("folder.pdu"));

    // A missing folder has nothing to delete.
    Spec("missing/").DeleteMatching(nullptr, "*.pdu");
}

TEST_F(FolderTest, DeleteFolderWithItsContent)
{
    Make({"PAT/a.txt", "PAT/.dot", "PAT/sub/b.txt", "PAT/sub/deeper/c.txt", "PAT/.git/config", "PAT/empty/",
          "outside/precious.txt"});
    // A link inside the tree is removed as a link; what it points to survives.
    ASSERT_EQ(symlink((Root() + "outside").c_str(), (Root() + "PAT/link").c_str()), 0);
    ASSERT_EQ(symlink((Root() + "outside/precious.txt").c_str(), (Root() + "PAT/filelink").c_str()), 0);

    Spec("PAT/").Delete();
    EXPECT_FALSE(Present("PAT"));
    EXPECT_TRUE(Present("outside/precious.txt"));
}

// Another account that can write beside the tree swaps a sub-folder for a link to a folder of the
// host's account while the delete runs: here, once the first file is gone and before the delete
// enters the sub-folders.
class SwappingProgress : public XDeleteProgress
{
public:
    explicit SwappingProgress(std::function<void()> swap) : swap_(std::move(swap)) {}
    bool Deleted(uint32_t) override
    {
        if (!swapped_) {
            swapped_ = true;
            swap_();
        }
        return true;
    }
    XString CancelText() const override { return "Deletion cancelled."; }

    bool swapped_ = false;

private:
    std::function<void()> swap_;
};

TEST_F(FolderTest, DeleteDoesNotFollowAFolderSwappedForALink)
{
    Make({"PAT/first.txt", "PAT/sub/a.txt", "PAT/sub/deeper/b.txt", "private/secret.txt",
          "private/inner/more.txt"});
    SwappingProgress swap([this] {
        ASSERT_EQ(rename(Path("PAT/sub").c_str(), Path("moved").c_str()), 0);
        ASSERT_EQ(symlink(Path("private").c_str(), Path("PAT/sub").c_str()), 0);
    });
    Spec("PAT/").Delete(&swap);
    ASSERT_TRUE(swap.swapped_);
    EXPECT_FALSE(Present("PAT"));
    for (const char* kept :
         {"private/secret.txt", "private/inner/more.txt", "moved/a.txt", "moved/deeper/b.txt"}) {
        SCOPED_TRACE(kept);
        EXPECT_TRUE(Present(kept));
    }
}

TEST_F(FolderTest, DeleteLinkToFolderGivenAsFolderPath)
{
    Make({"real/keep.txt"});
    ASSERT_EQ(symlink((Root() + "real").c_str(), (Root() + "alias").c_str()), 0);
    Spec("alias/").Delete();
    EXPECT_FALSE(Present("alias"));
    EXPECT_TRUE(Present("real/keep.txt"));
}

TEST_F(FolderTest, DeleteFilesAndMissingSpecs)
{
    Make({"one.txt"});
    Spec("one.txt").Delete();
    EXPECT_FALSE(Present("one.txt"));
    Spec("one.txt").Delete(); // missing: nothing happens
    Spec("never/").Delete();
    XFileSpec().Delete();
    // The operating system refuses (even to root) to unlink a file of the process filesystem.
    EXPECT_EQ(ErrorText([] { XFileSpec("/proc/self/cmdline").Delete(); }),
              "Could not delete spec: /proc/self/cmdline: Operation not permitted");
}

class CountingProgress : public XDeleteProgress
{
public:
    explicit CountingProgress(uint32_t cancelAt) : cancelAt_(cancelAt) {}
    bool Deleted(uint32_t fileCount) override
    {
        last_ = fileCount;
        ++calls_;
        return fileCount < cancelAt_;
    }
    XString CancelText() const override { return "Deletion cancelled."; }

    uint32_t last_ = 0;
    int calls_ = 0;

private:
    uint32_t cancelAt_;
};

TEST_F(FolderTest, DeleteProgressAndCancel)
{
    Make({"DAT/1", "DAT/2", "DAT/3"});
    CountingProgress keepGoing(100);
    Spec("DAT/").Delete(&keepGoing);
    EXPECT_FALSE(Present("DAT"));
    // Told at once about the first file, then at most every 125 ms.
    EXPECT_EQ(keepGoing.calls_, 1);
    EXPECT_EQ(keepGoing.last_, 1u);

    Make({"DAT/1", "DAT/2"});
    CountingProgress cancel(1);
    EXPECT_EQ(ErrorText([&] { Spec("DAT/").Delete(&cancel); }), "Deletion cancelled.");
    EXPECT_TRUE(Present("DAT"));
}

} // namespace
