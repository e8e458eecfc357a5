/*
 * Runs the platform layer against the real system and checks that its failures come back as
 * Windows error numbers, with 0 for success. Most tests build their files, links and special nodes
 * in a temporary folder, call one group of functions, and then look at the disk independently.
 * Some change state shared by the whole process, namely environment variables, the descriptor
 * limit and the mount point registered for a key, so within a test the order of setting, checking
 * and undoing matters.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/file.h"
#include "platform/filetime.h"
#include "platform/fs.h"
#include "platform/win_errors.h"
#include "tests/support/temp_dir.h"

namespace halvo {
namespace {

using test::TempDir;

TEST(WinErrors, ErrnoMapsToNearestWindowsNumber) {
  const struct {
    int err;
    int win;
  } cases[] = {
      {0, 0},           {EINVAL, 87},    {EIO, 30},           {ENOENT, 2},   {EACCES, 5},
      {ENOSPC, 112},    {EEXIST, 183},   {ENOMEM, 8},         {EROFS, 19},   {ENAMETOOLONG, 206},
      {ENOTEMPTY, 145}, {EXDEV, 31},   {EFBIG, 223},
  };
  for (const auto& c : cases) EXPECT_EQ(WinErrorFromErrno(c.err), c.win) << c.err;
}

TEST(WinErrors, EveryNumberHasEnglishText) {
  EXPECT_EQ(WinErrorText(87), "The parameter is incorrect.");
  EXPECT_EQ(WinErrorText(112), "There is not enough space on the disk.");
  EXPECT_EQ(WinErrorText(223), "The file size exceeds the limit allowed and cannot be saved.");
  EXPECT_EQ(WinErrorText(RECOVERY_CANCELLED), "The operation was cancelled by the user.");
  // A number without a text of its own is still reported, with the number in the message.
  EXPECT_EQ(WinErrorText(99999), "Unknown error (99999).");
}

TEST(PlatformFile, ReadOnlyOpenRefusesWrites) {
  TempDir dir;
  test::WriteFile(dir / "src.img", std::string(1024, 'a'));
  PlatformFile f;
  ASSERT_EQ(f.OpenReadOnly(dir / "src.img"), 0);
  EXPECT_NE(f.WriteAt(0, "x", 1), 0);
  // Besides the refusal itself, the bytes on disk are read back to show that nothing was written.
  EXPECT_EQ(test::ReadFile(dir / "src.img"), std::string(1024, 'a'));
  uint64_t size = 0;
  EXPECT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 1024u);
  uint32_t ss = 0;
  EXPECT_EQ(f.LogicalSectorSize(ss), ERROR_NOT_SUPPORTED);  // not a block device
}

// What cannot be read at any offset is refused at once, never waited on.
TEST(PlatformFile, ReadOnlyOpenRefusesWhatIsNoImage) {
  TempDir dir;
  // Opening a pipe for reading normally waits for a writer, and none ever comes here. A plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir / "sock";
  // sun_path is a fixed array. Strictly less leaves room for the terminating zero that strcpy
  // adds.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  // (A socket cannot even be opened: the system's own error is kept.)
  const struct {
    std::string path;
    int error;  // 0: any error
  } cases[] = {{dir / "fifo", ERROR_NOT_SUPPORTED},
               {dir / "folder", ERROR_ACCESS_DENIED},
               {"/dev/null", ERROR_NOT_SUPPORTED},
               {sock_path, 0}};
  for (const auto& c : cases) {
    PlatformFile f;
    const int rc = f.OpenReadOnly(c.path);
    if (c.error)
      EXPECT_EQ(rc, c.error) << c.path;
    else
      EXPECT_NE(rc, 0) << c.path;
    // A refused path must not leave the object holding a descriptor.
    EXPECT_FALSE(f.IsOpen()) << c.path;
  }
  ::close(sock);
  // A regular file still reads, and blocks as usual (no O_NONBLOCK left behind).
  test::WriteFile(dir / "img", "abc");
  PlatformFile f;
  ASSERT_EQ(f.OpenReadOnly(dir / "img"), 0);
  EXPECT_EQ(::fcntl(f.fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(PlatformFile, OpenErrorsAreWindowsNumbers) {
  TempDir dir;
  PlatformFile f;
  EXPECT_EQ(f.OpenReadOnly(dir / "missing"), ERROR_FILE_NOT_FOUND);
  test::WriteFile(dir / "x", "1");
  // This is the number Windows gives for creating a new file over an old one; the general mapping
  // of EEXIST above is 183, so opening has to tell the cases apart.
  EXPECT_EQ(f.OpenForWrite(dir / "x", WriteMode::CreateNew), ERROR_FILE_EXISTS);
  ASSERT_EQ(f.OpenForWrite(dir / "x", WriteMode::OpenAlways), 0);
  // OpenAlways keeps the old byte, and writing at 4 leaves a gap at 1 to 3 that reads as zeros.
  // The expected string is given its length, 5, because it would otherwise end at the first zero.
  ASSERT_EQ(f.WriteAt(4, "z", 1), 0);
  EXPECT_EQ(f.CloseChecked(), 0);
  EXPECT_EQ(test::ReadFile(dir / "x"), std::string("1\0\0\0z", 5));
}

TEST(PlatformFile, FullDeviceReportsDiskFull) {
  if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  PlatformFile f;
  // Opening this Linux device works, but every write to it fails for lack of space, so the error
  // has to come from WriteAt.
  ASSERT_EQ(f.OpenForWrite("/dev/full", WriteMode::OpenExisting), 0);
  EXPECT_EQ(f.WriteAt(0, "abc", 3), ERROR_DISK_FULL);
}

TEST(Folders, CreateNestedListRenameDelete) {
  TempDir dir;
  const std::string deep = dir / "a/b/c";
  ASSERT_EQ(CreateDirectories(deep), 0);
  EXPECT_EQ(CreateDirectories(deep), 0);  // already there
  EXPECT_TRUE(IsDirectory(deep));
  test::WriteFile(deep + "/f.txt", "hello");
  test::WriteFile(dir / "plain", "x");
  // A plain file stands where a folder is needed, which counts as a path not found.
  EXPECT_EQ(CreateDirectories(dir / "plain/sub"), ERROR_PATH_NOT_FOUND);

  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(deep, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "f.txt");
  EXPECT_EQ(entries[0].size, 5u);

  test::WriteFile(dir / "g.txt", "old");
  // The target already exists and is replaced.
  ASSERT_EQ(RenamePath(deep + "/f.txt", dir / "g.txt"), 0);
  EXPECT_EQ(test::ReadFile(dir / "g.txt"), "hello");

  ASSERT_EQ(DeleteTree(dir / "a"), 0);
  EXPECT_FALSE(PathExists(dir / "a"));
  // Deleting what is not there is reported as an error, not taken as success.
  EXPECT_EQ(DeleteTree(dir / "a"), ERROR_FILE_NOT_FOUND);
}

TEST(Folders, DeleteTreeNeverFollowsLinks) {
  TempDir dir;
  ASSERT_EQ(CreateDirectories(dir / "keep"), 0);
  test::WriteFile(dir / "keep/precious.jpg", "photo");
  ASSERT_EQ(CreateDirectories(dir / "victim/sub"), 0);
  // One link leads to a folder and sits deep in the tree, the other leads to a file and sits near
  // the top. Following either would destroy the photo.
  ASSERT_EQ(::symlink((dir / "keep").c_str(), (dir / "victim/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "keep/precious.jpg").c_str(), (dir / "victim/file-link").c_str()), 0);

  ASSERT_EQ(DeleteTree(dir / "victim"), 0);
  EXPECT_FALSE(PathExists(dir / "victim"));
  EXPECT_EQ(test::ReadFile(dir / "keep/precious.jpg"), "photo");

  // A link given as the tree itself is removed, its target kept.
  ASSERT_EQ(::symlink((dir / "keep").c_str(), (dir / "top-link").c_str()), 0);
  ASSERT_EQ(DeleteTree(dir / "top-link"), 0);
  EXPECT_TRUE(IsRegularFile(dir / "keep/precious.jpg"));
}

// The listing's own descriptor may be in the count, but equally each time, so only a difference
// between two calls means something.
size_t OpenDescriptorCount() {
  std::vector<FolderEntry> fds;
  ListFolder("/proc/self/fd", fds);
  return fds.size();
}

// Opens the folder `levels` steps down a chain of folders named "d" below root.
int OpenChainFolder(const std::string& root, int levels) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    // Steps down one folder at a time because a single path of thousands of "/d" parts would
    // exceed the system's path limit. If a step fails, -1 ends the loop and is returned; otherwise
    // the caller has to close the result.
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

TEST(Folders, DeleteTreeTooDeepFailsWithoutLeakingDescriptors) {
  // One descriptor stays open per level while the tree is walked.
  struct rlimit lim;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  // Only the soft limit is raised, as a process without privileges cannot go above the hard one.
  // The old values stay in lim for the end of the test.
  if (lim.rlim_cur < 8192) {
    if (lim.rlim_max < 8192) GTEST_SKIP() << "descriptor limit too low for a deep tree";
    struct rlimit raised = lim;
    raised.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  TempDir dir;
  const std::string root = dir / "deep";
  ASSERT_EQ(CreateDirectories(root), 0);
  constexpr int kLevels = 4100;  // beyond the walk's depth bound
  {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < kLevels && fd >= 0; ++i) {
      ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
      int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const size_t before = OpenDescriptorCount();
  // The walk gives up with an error at its depth bound. The upper part of the chain must survive
  // this, as the steps below walk down it again.
  EXPECT_EQ(DeleteTree(root), ERROR_FILENAME_EXCED_RANGE);
  // Thousands of descriptors were open at the point of failure; an equal count shows that all were
  // closed on the way out.
  EXPECT_EQ(OpenDescriptorCount(), before);

  // Cut the chain in two halves that are each within the bound, and delete both.
  const int mid = OpenChainFolder(root, kLevels / 2);
  const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(mid, 0);
  ASSERT_GE(top, 0);
  // mid is 2050 levels down. Moving its child leaves root with 2050 levels below it and gives
  // "rest" 2049, since 2050 + 1 + 2049 = 4100. Descriptors are used because the full path would be
  // too long.
  EXPECT_EQ(::renameat(mid, "d", top, "rest"), 0);
  ::close(mid);
  ::close(top);
  EXPECT_EQ(DeleteTree(dir / "rest"), 0);
  EXPECT_EQ(DeleteTree(root), 0);
  if (lim.rlim_cur < 8192) ::setrlimit(RLIMIT_NOFILE, &lim);
}

TEST(Folders, AtomicWriteLeavesNoStaleTail) {
  TempDir dir;
  const std::string p = dir / "index";
  ASSERT_EQ(WriteFileAtomically(p, "a much longer first version", 27), 0);
  // Writing 5 bytes over the old 27 in place would leave the end of the first version behind.
  ASSERT_EQ(WriteFileAtomically(p, "short", 5), 0);
  EXPECT_EQ(test::ReadFile(p), "short");
  EXPECT_FALSE(PathExists(p + ".tmp"));
  std::string back;
  // The limit of 4 is below the file's 5 bytes: the read fails instead of returning a shortened
  // text.
  EXPECT_EQ(ReadWholeFile(p, back, 4), ERROR_NOT_ENOUGH_MEMORY);  // bounded
  EXPECT_EQ(ReadWholeFile(p, back, 100), 0);
  EXPECT_EQ(back, "short");
}

TEST(Folders, JoinAndParent) {
  // Exactly one slash joins the parts, however many sides bring their own; an empty left part adds
  // none.
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(ParentPath("/a/b/c"), "/a/b");
  // A trailing slash does not count as a level of its own, so this gives "/a", not "/a/b".
  EXPECT_EQ(ParentPath("/a/b/"), "/a");
  EXPECT_EQ(ParentPath("/a"), "/");
  EXPECT_EQ(ParentPath("a"), "");
}

TEST(Folders, AppDataFolderFollowsXdg) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(AppDataFolder(), "/srv/data");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG_DATA_HOME is ignored, and the folder is then derived from HOME, just as when
  // the variable is unset.
  EXPECT_EQ(AppDataFolder(), "/home/u/.local/share");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(AppDataFolder(), "/home/u/.local/share");
  if (old_xdg) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(Folders, FileTimesAreFileTimes) {
  TempDir dir;
  test::WriteFile(dir / "t", "x");
  // The first entry is the access time, the second the modification time, half a second later.
  struct timespec times[2] = {{1262304000, 0}, {1262304000, 500000000}};  // 2010-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t").c_str(), times, 0), 0);
  FileTimes ft;
  ASSERT_EQ(GetFileTimes(dir / "t", ft), 0);
  // File times count units of 100 ns, so 1262304000 seconds become 12623040000000000 and the half
  // second adds 5000000.
  EXPECT_EQ(ft.last_write, kFileTimeUnixEpoch + 12623040000000000ULL + 5000000ULL);
  EXPECT_EQ(ft.last_access, kFileTimeUnixEpoch + 12623040000000000ULL);
  // utimensat cannot set a creation time, so there is no exact value to expect.
  EXPECT_GT(ft.creation, 0u);
}

TEST(FileTime, CalendarRoundTrip) {
  const struct {
    CalendarTime c;
    uint64_t ft;
  } cases[] = {
      {{1601, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 1, 0, 0, 0, 0}, kFileTimeUnixEpoch},
      {{2000, 2, 29, 12, 34, 56, 789}, 125963012967890000ULL},
  };
  for (const auto& c : cases) {
    // Starts at 1 so that the first case, whose result is 0, shows that the value was really
    // written.
    uint64_t ft = 1;
    ASSERT_TRUE(CalendarToFileTime(c.c, ft));
    EXPECT_EQ(ft, c.ft);
    CalendarTime back;
    ASSERT_TRUE(FileTimeToCalendar(ft, back));
    EXPECT_EQ(back.year, c.c.year);
    EXPECT_EQ(back.month, c.c.month);
    EXPECT_EQ(back.day, c.c.day);
    EXPECT_EQ(back.hour, c.c.hour);
    EXPECT_EQ(back.second, c.c.second);
    EXPECT_EQ(back.millisecond, c.c.millisecond);
  }
  uint64_t ft = 0;
  // 2001 is not a leap year: a date that does not exist is refused, not moved on to 1 March.
  EXPECT_FALSE(CalendarToFileTime({2001, 2, 29, 0, 0, 0, 0}, ft));
  EXPECT_FALSE(CalendarToFileTime({1980, 13, 1, 0, 0, 0, 0}, ft));
  CalendarTime c;
  // A value with the top bit set would be negative as a signed number and is refused.
  EXPECT_FALSE(FileTimeToCalendar(0x8000000000000000ULL, c));
}

TEST(Drives, MapSettingStandsImagesInForDrives) {
  ::setenv("HALVO_DRIVE_MAP", "0=/tmp/a.img;3=/dev/sdz@4096;x=bad;5=", 1);
  // Entries are separated by semicolons and give a drive number, a path and optionally a sector
  // size after "@". The last two entries are malformed and must not spoil the others.
  DriveTarget t;
  ASSERT_EQ(ResolvePhysicalDrive(0, t), 0);
  EXPECT_EQ(t.path, "/tmp/a.img");
  // 0 means that the setting gave no sector size.
  EXPECT_EQ(t.sector_size, 0u);
  ASSERT_EQ(ResolvePhysicalDrive(3, t), 0);
  EXPECT_EQ(t.path, "/dev/sdz");
  EXPECT_EQ(t.sector_size, 4096u);
  EXPECT_EQ(ResolvePhysicalDrive(-1, t), ERROR_FILE_NOT_FOUND);
  ::unsetenv("HALVO_DRIVE_MAP");
  EXPECT_EQ(PhysicalDriveName(2), "\\\\.\\PhysicalDrive2");
}

TEST(Drives, WholeDisksAreSortedAndSkipRamDisks) {
  TempDir dir;
  // The names are created out of order to test the sorting. Both ram0 and zram0 must be left out,
  // while loop0 stays.
  for (const char* n : {"sdb", "ram0", "loop0", "sda", "zram0", "mmcblk0"})
    ASSERT_EQ(CreateDirectories(dir / n), 0);
  const std::vector<std::string> want = {"loop0", "mmcblk0", "sda", "sdb"};
  EXPECT_EQ(ListWholeDiskNames(dir.path()), want);
}

TEST(Drives, FreeBytesByKeyOnlyForRegisteredKeys) {
  TempDir dir;
  uint64_t free_bytes = 12345;
  SetKeyMountPoint(7, dir.path());
  std::string mount;
  ASSERT_TRUE(GetKeyMountPoint(7, mount));
  EXPECT_EQ(mount, dir.path());
  EXPECT_EQ(GetFreeBytesOfMount(mount, free_bytes), 0);
  EXPECT_GT(free_bytes, 0u);
  // The registration outlives the temporary folder unless it is cleared, and afterwards the key
  // must be unknown again.
  ClearKeyMountPoint(7);
  EXPECT_FALSE(GetKeyMountPoint(7, mount));
}

}  // namespace
}  // namespace halvo
