// A library for LD_PRELOAD that counts the calls changing files inside one folder and makes the Nth fail or
// kills the process right before it, so tests can show what an interrupted save leaves behind.
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#define FI_EXPORT extern "C" __attribute__((visibility("default")))

// It is preloaded into sanitized and plain programs alike, and into every program they start: it stays
// uninstrumented, needs nothing but libc, and never allocates or throws inside a hook.
namespace {

enum TCall : int {
    kWrite,
    kPwrite,
    kPwrite64,
    kWritev,
    kPwritev,
    kPwritev64,
    kPwritev2,
    kPwritev64v2,
    kFsync,
    kFdatasync,
    kSyncFileRange,
    kRename,
    kRenameat,
    kRenameat2,
    kFtruncate,
    kFtruncate64,
    kTruncate,
    kTruncate64,
    kFchmod,
    kFchmodat,
    kChmod,
    kFchown,
    kCopyFileRange,
    kSendfile,
    kSendfile64,
    kFallocate,
    kFallocate64,
    kPosixFallocate,
    kPosixFallocate64,
    kLink,
    kLinkat,
    kUnlink,
    kUnlinkat,
    kRemove,
    kReadlink,
    kCallCount,
    kSyscall = kCallCount,   // only resolved, never counted under its own name
};

struct TCallName {
    const char* Name;
    const char* Family;   // the 64-bit and flag variants answer to the plain name in LYREVANE_FAULT_CALLS
    bool Removal;         // counted, but failed only when LYREVANE_FAULT_CALLS names it
    bool Look = false;    // changes nothing: counted only when LYREVANE_FAULT_CALLS names it
};

constexpr TCallName kCalls[kCallCount + 1] = {
    {"write", "write", false},
    {"pwrite", "pwrite", false},
    {"pwrite64", "pwrite", false},
    {"writev", "writev", false},
    {"pwritev", "pwritev", false},
    {"pwritev64", "pwritev", false},
    {"pwritev2", "pwritev", false},
    {"pwritev64v2", "pwritev", false},
    {"fsync", "fsync", false},
    {"fdatasync", "fdatasync", false},
    {"sync_file_range", "sync_file_range", false},
    {"rename", "rename", false},
    {"renameat", "renameat", false},
    {"renameat2", "renameat2", false},
    {"ftruncate", "ftruncate", false},
    {"ftruncate64", "ftruncate", false},
    {"truncate", "truncate", false},
    {"truncate64", "truncate", false},
    {"fchmod", "fchmod", false},
    {"fchmodat", "fchmodat", false},
    {"chmod", "chmod", false},
    {"fchown", "fchown", false},
    {"copy_file_range", "copy_file_range", false},
    {"sendfile", "sendfile", false},
    {"sendfile64", "sendfile", false},
    {"fallocate", "fallocate", false},
    {"fallocate64", "fallocate", false},
    {"posix_fallocate", "posix_fallocate", false},
    {"posix_fallocate64", "posix_fallocate", false},
    {"link", "link", false},
    {"linkat", "linkat", false},
    {"unlink", "unlink", true},
    {"unlinkat", "unlinkat", true},
    {"remove", "remove", true},
    {"readlink", "readlink", false, true},
    {"syscall", "syscall", false},
};

constexpr int kKill = -1;
constexpr int kHalfKill = -3;   // the first half of the buffer (whole pages of the file) goes ahead, then SIGKILL
constexpr int kHook = -4;       // the hook command runs to its end, then the call goes ahead

constexpr int kMaxDirs = 4;

struct TConfig {
    bool Active = false;
    char Dirs[kMaxDirs][PATH_MAX] = {};
    size_t DirLengths[kMaxDirs] = {};
    int DirCount = 0;
    unsigned long long At = 0;   // 0: count only
    int Action = EIO;            // an errno, or kKill
    bool Selected[kCallCount] = {};
    bool Asked[kCallCount] = {};
    char Log[PATH_MAX] = {};
    const char* Hook = nullptr;
};

// The hook's environment: ours without the library and its settings, so that what it does is never counted.
constexpr int kMaxEnv = 4096;
char* gHookEnv[kMaxEnv + 1] = {};

TConfig gConfig;
std::atomic<void*> gReal[kCallCount + 1];
// Shared with forked children so that a process tree without a log still counts once; exec starts anew.
unsigned long long* gCounter = nullptr;
alignas(std::atomic_ref<unsigned long long>::required_alignment) unsigned long long gLocalCounter = 0;
// Threads take turns at the log; processes take turns through a lock on the log file.
pthread_mutex_t gLogLock = PTHREAD_MUTEX_INITIALIZER;
__thread int tInside __attribute__((tls_model("initial-exec"))) = 0;

template <class F>
F Real(int call)
{
    void* p = gReal[call].load(std::memory_order_acquire);
    if (!p) {
        p = dlsym(RTLD_NEXT, kCalls[call].Name);
        gReal[call].store(p, std::memory_order_release);
    }
    return reinterpret_cast<F>(p);
}

using TWriteFn = ssize_t (*)(int, const void*, size_t);

void WriteAll(int fd, const char* text, size_t length)
{
    const auto realWrite = Real<TWriteFn>(kWrite);
    while (length > 0) {
        const ssize_t n = realWrite(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

// A setting that cannot be honoured stops the program: a test that silently injected nothing would pass.
[[noreturn]] void Refuse(const char* what, const char* value)
{
    char line[PATH_MAX + 200];
    snprintf(line, sizeof line, "lyrevane_faultinject: %s: \"%s\"\n", what, value ? value : "");
    WriteAll(2, line, strlen(line));
    _exit(125);
}

bool InDir(const char* path)
{
    for (int i = 0; i < gConfig.DirCount; ++i) {
        const size_t n = gConfig.DirLengths[i];
        if (n == 1 ? path[0] == '/'   // the root folder
                   : strncmp(path, gConfig.Dirs[i], n) == 0 && (path[n] == '\0' || path[n] == '/'))
            return true;
    }
    return false;
}

bool Copy(char* out, const char* from)
{
    const size_t n = strlen(from);
    if (n >= PATH_MAX)
        return false;
    memcpy(out, from, n + 1);
    return true;
}

bool FdLink(int fd, char* out)
{
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(proc, out, PATH_MAX - 1);
    if (n <= 0)
        return false;
    out[n] = '\0';
    return true;
}

// Regular files, and folders (whose fsync makes renames durable); never pipes, sockets or terminals.
bool FdInDir(int fd, char* out)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return false;
    return FdLink(fd, out) && InDir(out);
}

// The absolute path a (dirfd, path) pair names, its folder resolved the way /proc shows descriptors, the
// last name kept as given: it may not exist yet (a rename target) or be a link that must not be followed.
bool Resolve(int dirfd, const char* path, char* out)
{
    if (!path)
        return false;
    char joined[PATH_MAX];
    if (path[0] == '/') {
        if (!Copy(joined, path))
            return false;
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD ? getcwd(base, sizeof base) == nullptr : !FdLink(dirfd, base))
            return false;
        const int n = path[0] ? snprintf(joined, sizeof joined, "%s/%s", base, path)
                              : snprintf(joined, sizeof joined, "%s", base);
        if (n < 0 || n >= int(sizeof joined))
            return false;
    }
    size_t length = strlen(joined);
    while (length > 1 && joined[length - 1] == '/')
        joined[--length] = '\0';
    char* slash = strrchr(joined, '/');
    const char* leaf = slash + 1;
    if (strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0 || *leaf == '\0') {
        if (realpath(joined, out))
            return true;
        return Copy(out, joined);
    }
    char folder[PATH_MAX];
    if (slash == joined) {
        strcpy(folder, "/");
    } else {
        *slash = '\0';
        if (!realpath(joined, folder))
            strcpy(folder, joined);
        *slash = '/';
    }
    const int n = snprintf(out, PATH_MAX, "%s/%s", strcmp(folder, "/") == 0 ? "" : folder, leaf);
    return n > 0 && n < PATH_MAX;
}

size_t AppendEscaped(char* line, size_t at, size_t capacity, const char* text)
{
    for (; text && *text && at + 2 < capacity; ++text) {
        const char c = *text;
        if (c == '\n' || c == '\t' || c == '\\') {
            line[at++] = '\\';
            line[at++] = c == '\n' ? 'n' : c == '\t' ? 't' : '\\';
        } else {
            line[at++] = c;
        }
    }
    return at;
}

// The index on the log's last line: the log is the counter that every process of a tree shares.
unsigned long long LastLoggedIndex(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0)
        return 0;
    off_t start = 0;
    off_t end = st.st_size - 1;   // the last line's own line break
    char chunk[256];
    while (end > 0) {
        const off_t from = end > off_t(sizeof chunk) ? end - off_t(sizeof chunk) : 0;
        const ssize_t got = pread(fd, chunk, size_t(end - from), from);
        if (got != end - from)
            return 0;
        const void* found = memrchr(chunk, '\n', size_t(got));
        if (found) {
            start = from + (static_cast<const char*>(found) - chunk) + 1;
            break;
        }
        end = from;
    }
    char digits[24] = {};
    if (pread(fd, digits, sizeof digits - 1, start) <= 0)
        return 0;
    return strtoull(digits, nullptr, 10);
}

const char* ActionName(int action)
{
    switch (action) {
    case 0: return "-";
    case EIO: return "eio";
    case ENOSPC: return "enospc";
    case kKill: return "kill";
    case kHalfKill: return "halfkill";
    case kHook: return "hook";
    default: return "spared";
    }
}

constexpr int kSpared = -2;

int ActionAt(TCall call, unsigned long long index)
{
    if (index != gConfig.At)
        return 0;
    if (kCalls[call].Removal && !gConfig.Asked[call])
        return kSpared;
    return gConfig.Action;
}

// Numbers the call, logs it, and says what to do with it: 0 go on, kKill, kSpared, or an errno.
int CountAndLog(TCall call, const char* path, const char* path2)
{
    if (!gConfig.Log[0]) {
        std::atomic_ref<unsigned long long> counter(gCounter ? *gCounter : gLocalCounter);
        return ActionAt(call, counter.fetch_add(1) + 1);
    }
    pthread_mutex_lock(&gLogLock);
    int action = 0;
    const int fd = open(gConfig.Log, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        pthread_mutex_unlock(&gLogLock);
        Refuse("cannot open the log", gConfig.Log);
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLKW, &lock) != 0 && errno == EINTR) {
    }
    const unsigned long long index = LastLoggedIndex(fd) + 1;
    action = ActionAt(call, index);
    char line[3 * PATH_MAX];
    size_t n = size_t(snprintf(line, sizeof line, "%llu\t%s\t%s\t", index, kCalls[call].Name, ActionName(action)));
    n = AppendEscaped(line, n, sizeof line, path);
    if (path2) {
        line[n++] = '\t';
        n = AppendEscaped(line, n, sizeof line, path2);
    }
    line[n++] = '\n';
    WriteAll(fd, line, n);
    close(fd);   // also drops the lock
    pthread_mutex_unlock(&gLogLock);
    return action;
}

[[noreturn]] void KillSelf()
{
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

// Runs the hook command through /bin/sh and waits for it; the program under test is held meanwhile.
void RunHook()
{
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(gConfig.Hook), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, gHookEnv) != 0)
        return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// 0 when the call is to go on, else the errno it is to fail with, or kHalfKill for a call that can write half
// (CanHalf) and then has to kill; never returns for kill.
int Gate(TCall call, const char* path, const char* path2 = nullptr, bool canHalf = false)
{
    int action = CountAndLog(call, path, path2);
    if (action == kHook) {
        RunHook();
        return 0;
    }
    if (action == kKill || (action == kHalfKill && !canHalf))
        KillSelf();
    return action > 0 || action == kHalfKill ? action : 0;
}

// How much of a write of N bytes at Offset a half write makes: up to the page boundary of the file nearest its
// middle, at least to the end of its first page (the kernel stops a write only between pages).
size_t HalfOf(off_t offset, size_t n)
{
    constexpr off_t kPage = 4096;
    off_t cut = (offset + off_t(n / 2)) / kPage * kPage;
    if (cut <= offset)
        cut = (offset / kPage + 1) * kPage;
    return cut - offset >= off_t(n) ? n : size_t(cut - offset);
}

// Where a write() through Fd lands.
off_t Position(int fd)
{
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) && fstat(fd, &st) == 0)
        return st.st_size;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 ? 0 : at;
}

// Hooks pass calls through untouched until the settings are read, and for the library's own calls. The
// look-ups on the way may set errno; a call that goes ahead must leave it as the program would see it.
struct TGuard {
    bool Armed;
    int SavedErrno;
    TGuard() : Armed(gConfig.Active && tInside == 0), SavedErrno(errno) { ++tInside; }
    ~TGuard()
    {
        --tInside;
        errno = SavedErrno;
    }
};

int GateFd(TCall call, int fd, bool canHalf = false)
{
    TGuard guard;
    if (!guard.Armed || !gConfig.Selected[call])
        return 0;
    char path[PATH_MAX];
    return FdInDir(fd, path) ? Gate(call, path, nullptr, canHalf) : 0;
}

int GatePath(TCall call, int dirfd, const char* path)
{
    TGuard guard;
    if (!guard.Armed || !gConfig.Selected[call])
        return 0;
    char resolved[PATH_MAX];
    return Resolve(dirfd, path, resolved) && InDir(resolved) ? Gate(call, resolved) : 0;
}

// Renames and links count when either name is in the folder.
int GatePair(TCall call, int fromDir, const char* from, int toDir, const char* to)
{
    TGuard guard;
    if (!guard.Armed || !gConfig.Selected[call])
        return 0;
    char a[PATH_MAX];
    char b[PATH_MAX];
    const bool haveA = Resolve(fromDir, from, a);
    const bool haveB = Resolve(toDir, to, b);
    if (!((haveA && InDir(a)) || (haveB && InDir(b))))
        return 0;
    return Gate(call, haveA ? a : from, haveB ? b : to);
}

template <class R>
R Fail(int error)
{
    errno = error;
    return R(-1);
}

void ReadCalls(const char* list)
{
    const bool all = list == nullptr || *list == '\0';
    for (int i = 0; i < kCallCount; ++i)
        gConfig.Selected[i] = all && !kCalls[i].Look;
    if (all)
        return;
    const char* p = list;
    while (*p) {
        const char* end = strchr(p, ',');
        const size_t length = end ? size_t(end - p) : strlen(p);
        bool known = false;
        for (int i = 0; i < kCallCount; ++i) {
            const char* name = kCalls[i].Name;
            const char* family = kCalls[i].Family;
            if ((strlen(name) == length && strncmp(name, p, length) == 0) ||
                (strlen(family) == length && strncmp(family, p, length) == 0)) {
                gConfig.Selected[i] = gConfig.Asked[i] = true;
                known = true;
            }
        }
        if (!known && length > 0) {
            char name[64] = {};
            memcpy(name, p, length < sizeof name ? length : sizeof name - 1);
            Refuse("unknown call in LYREVANE_FAULT_CALLS", name);
        }
        p += length + (end ? 1 : 0);
    }
}

void ResetAfterFork() { pthread_mutex_init(&gLogLock, nullptr); }

__attribute__((constructor)) void ReadSettings()
{
    const char* dir = getenv("LYREVANE_FAULT_DIR");
    const char* at = getenv("LYREVANE_FAULT_AT");
    if (!dir || !*dir) {
        if (at && *at)
            Refuse("LYREVANE_FAULT_AT needs LYREVANE_FAULT_DIR", at);
        return;
    }
    // Several folders, as in PATH: a writer may keep a journal or temporary files elsewhere.
    for (const char* p = dir; *p;) {
        const char* end = strchr(p, ':');
        const size_t length = end ? size_t(end - p) : strlen(p);
        char one[PATH_MAX] = {};
        if (length >= sizeof one || gConfig.DirCount == kMaxDirs)
            Refuse("LYREVANE_FAULT_DIR names too many or too long folders", dir);
        memcpy(one, p, length);
        if (length > 0) {
            struct stat st;
            if (!realpath(one, gConfig.Dirs[gConfig.DirCount]) || stat(one, &st) != 0 || !S_ISDIR(st.st_mode))
                Refuse("LYREVANE_FAULT_DIR is not a folder", one);
            gConfig.DirLengths[gConfig.DirCount] = strlen(gConfig.Dirs[gConfig.DirCount]);
            ++gConfig.DirCount;
        }
        p += length + (end ? 1 : 0);
    }
    if (gConfig.DirCount == 0)
        Refuse("LYREVANE_FAULT_DIR names no folder", dir);
    if (at && *at) {
        char* end = nullptr;
        gConfig.At = strtoull(at, &end, 10);
        if (*end != '\0' || gConfig.At == 0 || at[0] == '-')
            Refuse("LYREVANE_FAULT_AT is not a number from 1", at);
    }
    const char* action = getenv("LYREVANE_FAULT_ACTION");
    if (!action || !*action || strcmp(action, "eio") == 0)
        gConfig.Action = EIO;
    else if (strcmp(action, "enospc") == 0)
        gConfig.Action = ENOSPC;
    else if (strcmp(action, "kill") == 0)
        gConfig.Action = kKill;
    else if (strcmp(action, "halfkill") == 0)
        gConfig.Action = kHalfKill;
    else if (strcmp(action, "hook") == 0)
        gConfig.Action = kHook;
    else
        Refuse("LYREVANE_FAULT_ACTION is not eio, enospc, kill, halfkill or hook", action);
    const char* hook = getenv("LYREVANE_FAULT_HOOK");
    if (gConfig.Action == kHook && (!hook || !*hook))
        Refuse("LYREVANE_FAULT_ACTION=hook needs LYREVANE_FAULT_HOOK", hook);
    gConfig.Hook = hook;
    int count = 0;
    for (char** e = environ; e && *e && count < kMaxEnv; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "LYREVANE_FAULT_", 15) != 0)
            gHookEnv[count++] = *e;
    ReadCalls(getenv("LYREVANE_FAULT_CALLS"));
    const char* log = getenv("LYREVANE_FAULT_LOG");
    if (log && *log && !Copy(gConfig.Log, log))
        Refuse("LYREVANE_FAULT_LOG is too long", log);
    void* shared = mmap(nullptr, sizeof *gCounter, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED)
        gCounter = static_cast<unsigned long long*>(shared);
    pthread_atfork(nullptr, nullptr, ResetAfterFork);
    gConfig.Active = true;
}

}   // namespace

FI_EXPORT ssize_t write(int fd, const void* buf, size_t n)
{
    const int e = GateFd(kWrite, fd, true);
    if (e == kHalfKill) {
        Real<decltype(&write)>(kWrite)(fd, buf, HalfOf(Position(fd), n));
        KillSelf();
    }
    if (e)
        return Fail<ssize_t>(e);
    return Real<decltype(&write)>(kWrite)(fd, buf, n);
}

FI_EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset)
{
    const int e = GateFd(kPwrite, fd, true);
    if (e == kHalfKill) {
        Real<decltype(&pwrite)>(kPwrite)(fd, buf, HalfOf(offset, n), offset);
        KillSelf();
    }
    if (e)
        return Fail<ssize_t>(e);
    return Real<decltype(&pwrite)>(kPwrite)(fd, buf, n, offset);
}

FI_EXPORT ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t offset)
{
    const int e = GateFd(kPwrite64, fd, true);
    if (e == kHalfKill) {
        Real<decltype(&pwrite64)>(kPwrite64)(fd, buf, HalfOf(offset, n), offset);
        KillSelf();
    }
    if (e)
        return Fail<ssize_t>(e);
    return Real<decltype(&pwrite64)>(kPwrite64)(fd, buf, n, offset);
}

FI_EXPORT ssize_t writev(int fd, const struct iovec* iov, int count)
{
    if (const int e = GateFd(kWritev, fd))
        return Fail<ssize_t>(e);
    return Real<decltype(&writev)>(kWritev)(fd, iov, count);
}

FI_EXPORT ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset)
{
    if (const int e = GateFd(kPwritev, fd))
        return Fail<ssize_t>(e);
    return Real<decltype(&pwritev)>(kPwritev)(fd, iov, count, offset);
}

FI_EXPORT ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t offset)
{
    if (const int e = GateFd(kPwritev64, fd))
        return Fail<ssize_t>(e);
    return Real<decltype(&pwritev64)>(kPwritev64)(fd, iov, count, offset);
}

FI_EXPORT ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags)
{
    if (const int e = GateFd(kPwritev2, fd))
        return Fail<ssize_t>(e);
    return Real<decltype(&pwritev2)>(kPwritev2)(fd, iov, count, offset, flags);
}

FI_EXPORT ssize_t pwritev64v2(int fd, const struct iovec* iov, int count, off64_t offset, int flags)
{
    if (const int e = GateFd(kPwritev64v2, fd))
        return Fail<ssize_t>(e);
    return Real<decltype(&pwritev64v2)>(kPwritev64v2)(fd, iov, count, offset, flags);
}

FI_EXPORT int fsync(int fd)
{
    if (const int e = GateFd(kFsync, fd))
        return Fail<int>(e);
    return Real<decltype(&fsync)>(kFsync)(fd);
}

FI_EXPORT int fdatasync(int fd)
{
    if (const int e = GateFd(kFdatasync, fd))
        return Fail<int>(e);
    return Real<decltype(&fdatasync)>(kFdatasync)(fd);
}

FI_EXPORT int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    if (const int e = GateFd(kSyncFileRange, fd))
        return Fail<int>(e);
    return Real<decltype(&sync_file_range)>(kSyncFileRange)(fd, offset, count, flags);
}

FI_EXPORT int rename(const char* from, const char* to) noexcept
{
    if (const int e = GatePair(kRename, AT_FDCWD, from, AT_FDCWD, to))
        return Fail<int>(e);
    return Real<decltype(&rename)>(kRename)(from, to);
}

FI_EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept
{
    if (const int e = GatePair(kRenameat, fromDir, from, toDir, to))
        return Fail<int>(e);
    return Real<decltype(&renameat)>(kRenameat)(fromDir, from, toDir, to);
}

FI_EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    if (const int e = GatePair(kRenameat2, fromDir, from, toDir, to))
        return Fail<int>(e);
    const auto real = Real<decltype(&renameat2)>(kRenameat2);
    return real ? real(fromDir, from, toDir, to, flags) : Fail<int>(ENOSYS);
}

FI_EXPORT int ftruncate(int fd, off_t length) noexcept
{
    if (const int e = GateFd(kFtruncate, fd))
        return Fail<int>(e);
    return Real<decltype(&ftruncate)>(kFtruncate)(fd, length);
}

FI_EXPORT int ftruncate64(int fd, off64_t length) noexcept
{
    if (const int e = GateFd(kFtruncate64, fd))
        return Fail<int>(e);
    return Real<decltype(&ftruncate64)>(kFtruncate64)(fd, length);
}

FI_EXPORT int truncate(const char* path, off_t length) noexcept
{
    if (const int e = GatePath(kTruncate, AT_FDCWD, path))
        return Fail<int>(e);
    return Real<decltype(&truncate)>(kTruncate)(path, length);
}

FI_EXPORT int truncate64(const char* path, off64_t length) noexcept
{
    if (const int e = GatePath(kTruncate64, AT_FDCWD, path))
        return Fail<int>(e);
    return Real<decltype(&truncate64)>(kTruncate64)(path, length);
}

FI_EXPORT int fchmod(int fd, mode_t mode) noexcept
{
    if (const int e = GateFd(kFchmod, fd))
        return Fail<int>(e);
    return Real<decltype(&fchmod)>(kFchmod)(fd, mode);
}

FI_EXPORT int fchmodat(int dirfd, const char* path, mode_t mode, int flags) noexcept
{
    if (const int e = GatePath(kFchmodat, dirfd, path))
        return Fail<int>(e);
    return Real<decltype(&fchmodat)>(kFchmodat)(dirfd, path, mode, flags);
}

FI_EXPORT int chmod(const char* path, mode_t mode) noexcept
{
    if (const int e = GatePath(kChmod, AT_FDCWD, path))
        return Fail<int>(e);
    return Real<decltype(&chmod)>(kChmod)(path, mode);
}

FI_EXPORT int fchown(int fd, uid_t owner, gid_t group) noexcept
{
    if (const int e = GateFd(kFchown, fd))
        return Fail<int>(e);
    return Real<decltype(&fchown)>(kFchown)(fd, owner, group);
}

FI_EXPORT ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                                  unsigned int flags)
{
    const int e = GateFd(kCopyFileRange, out, true);
    const auto real = Real<decltype(&copy_file_range)>(kCopyFileRange);
    if (e == kHalfKill) {
        if (real)
            real(in, inOffset, out, outOffset, HalfOf(outOffset ? *outOffset : Position(out), length), flags);
        KillSelf();
    }
    if (e)
        return Fail<ssize_t>(e);
    return real ? real(in, inOffset, out, outOffset, length, flags) : Fail<ssize_t>(ENOSYS);
}

FI_EXPORT ssize_t sendfile(int out, int in, off_t* offset, size_t count) noexcept
{
    if (const int e = GateFd(kSendfile, out))
        return Fail<ssize_t>(e);
    return Real<decltype(&sendfile)>(kSendfile)(out, in, offset, count);
}

FI_EXPORT ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) noexcept
{
    if (const int e = GateFd(kSendfile64, out))
        return Fail<ssize_t>(e);
    return Real<decltype(&sendfile64)>(kSendfile64)(out, in, offset, count);
}

FI_EXPORT int fallocate(int fd, int mode, off_t offset, off_t length)
{
    if (const int e = GateFd(kFallocate, fd))
        return Fail<int>(e);
    return Real<decltype(&fallocate)>(kFallocate)(fd, mode, offset, length);
}

FI_EXPORT int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    if (const int e = GateFd(kFallocate64, fd))
        return Fail<int>(e);
    return Real<decltype(&fallocate64)>(kFallocate64)(fd, mode, offset, length);
}

// posix_fallocate reports its error as the result and leaves errno alone.
FI_EXPORT int posix_fallocate(int fd, off_t offset, off_t length)
{
    if (const int e = GateFd(kPosixFallocate, fd))
        return e;
    return Real<decltype(&posix_fallocate)>(kPosixFallocate)(fd, offset, length);
}

FI_EXPORT int posix_fallocate64(int fd, off64_t offset, off64_t length)
{
    if (const int e = GateFd(kPosixFallocate64, fd))
        return e;
    return Real<decltype(&posix_fallocate64)>(kPosixFallocate64)(fd, offset, length);
}

FI_EXPORT int link(const char* from, const char* to) noexcept
{
    if (const int e = GatePair(kLink, AT_FDCWD, from, AT_FDCWD, to))
        return Fail<int>(e);
    return Real<decltype(&link)>(kLink)(from, to);
}

FI_EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept
{
    if (const int e = GatePair(kLinkat, fromDir, from, toDir, to))
        return Fail<int>(e);
    return Real<decltype(&linkat)>(kLinkat)(fromDir, from, toDir, to, flags);
}

FI_EXPORT int unlink(const char* path) noexcept
{
    if (const int e = GatePath(kUnlink, AT_FDCWD, path))
        return Fail<int>(e);
    return Real<decltype(&unlink)>(kUnlink)(path);
}

FI_EXPORT int unlinkat(int dirfd, const char* path, int flags) noexcept
{
    if (const int e = GatePath(kUnlinkat, dirfd, path))
        return Fail<int>(e);
    return Real<decltype(&unlinkat)>(kUnlinkat)(dirfd, path, flags);
}

// A link of /proc/self/fd counts by the file its descriptor holds: a hook there stands for another program between
// the open of a handle and the kernel naming its file.
FI_EXPORT ssize_t readlink(const char* path, char* buffer, size_t size) noexcept
{
    int e = 0;
    {
        TGuard guard;
        constexpr char kFds[] = "/proc/self/fd/";
        char resolved[PATH_MAX];
        if (guard.Armed && gConfig.Selected[kReadlink] && path) {
            if (strncmp(path, kFds, sizeof kFds - 1) == 0) {
                if (FdInDir(int(strtol(path + sizeof kFds - 1, nullptr, 10)), resolved))
                    e = Gate(kReadlink, resolved);
            } else if (Resolve(AT_FDCWD, path, resolved) && InDir(resolved)) {
                e = Gate(kReadlink, resolved);
            }
        }
    }
    if (e)
        return Fail<ssize_t>(e);
    return Real<decltype(&readlink)>(kReadlink)(path, buffer, size);
}

// libc's remove reaches unlink without passing through the symbol.
FI_EXPORT int remove(const char* path) noexcept
{
    if (const int e = GatePath(kRemove, AT_FDCWD, path))
        return Fail<int>(e);
    return Real<decltype(&remove)>(kRemove)(path);
}

// Some callers use syscall() for calls libc gained late (renameat2 with RENAME_NOREPLACE); the numbers of
// the calls above are judged like their wrappers.
FI_EXPORT long syscall(long number, ...) noexcept
{
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& value : a)
        value = va_arg(list, long);
    va_end(list);
    const auto fd = [&](int i) { return int(a[i]); };
    const auto text = [&](int i) { return reinterpret_cast<const char*>(a[i]); };
    int e = 0;
    switch (number) {
    case SYS_write: e = GateFd(kWrite, fd(0)); break;
    case SYS_pwrite64: e = GateFd(kPwrite64, fd(0)); break;
    case SYS_writev: e = GateFd(kWritev, fd(0)); break;
    case SYS_pwritev: e = GateFd(kPwritev, fd(0)); break;
    case SYS_pwritev2: e = GateFd(kPwritev2, fd(0)); break;
    case SYS_fsync: e = GateFd(kFsync, fd(0)); break;
    case SYS_fdatasync: e = GateFd(kFdatasync, fd(0)); break;
    case SYS_sync_file_range: e = GateFd(kSyncFileRange, fd(0)); break;
    case SYS_ftruncate: e = GateFd(kFtruncate, fd(0)); break;
    case SYS_fchmod: e = GateFd(kFchmod, fd(0)); break;
    case SYS_fchown: e = GateFd(kFchown, fd(0)); break;
    case SYS_fallocate: e = GateFd(kFallocate, fd(0)); break;
    case SYS_copy_file_range: e = GateFd(kCopyFileRange, fd(2)); break;
    case SYS_sendfile: e = GateFd(kSendfile, fd(0)); break;
    case SYS_rename: e = GatePair(kRename, AT_FDCWD, text(0), AT_FDCWD, text(1)); break;
    case SYS_renameat: e = GatePair(kRenameat, fd(0), text(1), fd(2), text(3)); break;
    case SYS_renameat2: e = GatePair(kRenameat2, fd(0), text(1), fd(2), text(3)); break;
    case SYS_link: e = GatePair(kLink, AT_FDCWD, text(0), AT_FDCWD, text(1)); break;
    case SYS_linkat: e = GatePair(kLinkat, fd(0), text(1), fd(2), text(3)); break;
    case SYS_truncate: e = GatePath(kTruncate, AT_FDCWD, text(0)); break;
    case SYS_chmod: e = GatePath(kChmod, AT_FDCWD, text(0)); break;
    case SYS_fchmodat: e = GatePath(kFchmodat, fd(0), text(1)); break;
    case SYS_unlink: e = GatePath(kUnlink, AT_FDCWD, text(0)); break;
    case SYS_unlinkat: e = GatePath(kUnlinkat, fd(0), text(1)); break;
    default: break;
    }
    if (e)
        return Fail<long>(e);
    return Real<decltype(&syscall)>(kSyscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
