#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the check in a child process: the settings are read once per process, and the process
// protection cannot be undone. The child's exit code is what the check returned.
int InChild(const char* setting, const std::function<int()>& check)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setting != nullptr)
            putenv(const_cast<char*>(setting));
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempFolder()
{
    char name[] = "/tmp/rz-platform-XXXXXX";
    return mkdtemp(name) != nullptr ? name : "";
}

unsigned ModeOf(const std::string& path)
{
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(Platform, TheProcessLeavesNoCoreUnlessADeveloperAsks)
{
    const struct
    {
        const char* setting;
        int dumpable;
    } cases[] = {{nullptr, 0}, {"RZ_KEEP_CORE=0", 0}, {"RZ_KEEP_CORE=1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "no setting");
        EXPECT_EQ(InChild(c.setting,
                          [] {
                              Platform::ProtectProcess();
                              struct rlimit core = {};
                              getrlimit(RLIMIT_CORE, &core);
                              const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
                              // A non-dumpable process must also have no room for a core.
                              return dumpable == 0 && core.rlim_cur != 0 ? 9 : dumpable;
                          }),
                  c.dumpable);
    }
}

TEST(Platform, FoldersAndFilesAreOwnerOnlyWhateverTheUmask)
{
    const struct
    {
        const char* setting;
        mode_t umask;
        unsigned folder;
        unsigned file;
    } cases[] = {
        {nullptr, 022, 0700, 0600},
        {nullptr, 0, 0700, 0600},
        {"RZ_SHARE_WITH_GROUP=1", 022, 0750, 0640},
        {"RZ_SHARE_WITH_GROUP=1", 077, 0750, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting != nullptr ? c.setting : "no setting") + ", umask " +
                     std::to_string(c.umask));
        const std::string root = TempFolder();
        ASSERT_FALSE(root.empty());
        chmod(root.c_str(), 0755);
        const int made = InChild(c.setting, [&] {
            umask(c.umask);
            if (Platform::MakeFolderPath(root + "/a/b/") != 0)
                return 1;
            const int fd = creat((root + "/a/b/data").c_str(), 0666);
            return fd >= 0 && Platform::RestrictFile(fd) ? 0 : 2;
        });
        ASSERT_EQ(made, 0);
        EXPECT_EQ(ModeOf(root), 0755u) << "an existing folder is left as it is";
        EXPECT_EQ(ModeOf(root + "/a"), c.folder);
        EXPECT_EQ(ModeOf(root + "/a/b"), c.folder);
        EXPECT_EQ(ModeOf(root + "/a/b/data"), c.file);
        std::string failed;
        EXPECT_EQ(Platform::RemoveTree(root, {}, failed), 0) << failed;
    }
}

TEST(Platform, AFolderAnotherAccountOwnsOrMayWriteIsNotTrusted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another account";
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const struct
    {
        const char* title;
        uid_t owner;
        mode_t mode;
        bool trusted;
    } cases[] = {
        {"own, owner-only", getuid(), 0700, true},
        {"own, others read", getuid(), 0755, true},
        {"own, group may write", getuid(), 0770, false},
        {"own, everyone may write", getuid(), 0777, false},
        {"own, everyone may write, sticky", getuid(), 01777, false},
        {"another account's, owner-only", nobody->pw_uid, 0700, false},
        {"another account's, others read", nobody->pw_uid, 0755, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string folder = TempFolder();
        ASSERT_FALSE(folder.empty());
        ASSERT_EQ(chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        EXPECT_EQ(Platform::ForeignOwnership(folder).empty(), c.trusted)
            << Platform::ForeignOwnership(folder);
        rmdir(folder.c_str());
    }
    EXPECT_EQ(Platform::ForeignOwnership("/nonexistent/rz-platform"), "")
        << "a missing folder is made by the run";
}

} // namespace
