// A pass-through file system over FUSE that waits a fixed time in every call, standing for a network share
// (NFS, SMB, sshfs) where each open, stat and read is a round trip. Calls run on many threads at once, as a
// share answers many requests in flight.
//
//   latency_fs SOURCE MOUNTPOINT [--delay-ms=N] [--log=FILE] [FUSE options]   (unmount: fusermount3 -u MOUNTPOINT)
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static struct {
    char* source;
    int delay_ms;
    char* log;   // --log=FILE: the calls that waited, one line each ("getattr", "read"...)
    int log_fd;
} options = {NULL, 2, NULL, -1};

static const struct fuse_opt option_table[] = {
    {"--delay-ms=%d", offsetof(__typeof__(options), delay_ms), 0},
    {"--log=%s", offsetof(__typeof__(options), log), 0},
    FUSE_OPT_END,
};

static void wait_round_trip(const char* call)
{
    if (options.log_fd >= 0)
        dprintf(options.log_fd, "%s\n", call + 3);   // one line per round trip, without "fs_"
    if (options.delay_ms <= 0)
        return;
    struct timespec t = {options.delay_ms / 1000, (long)(options.delay_ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// The path under SOURCE; a path too long gives an empty string, which every call refuses.
static void real_path(const char* path, char out[PATH_MAX])
{
    if (snprintf(out, PATH_MAX, "%s%s", options.source, path) >= PATH_MAX)
        out[0] = '\0';
}

#define REAL(name, path)                                                                                          \
    char name[PATH_MAX];                                                                                          \
    real_path(path, name);                                                                                        \
    wait_round_trip(__func__)

static int result(int r) { return r < 0 ? -errno : r; }

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->use_ino = 1;
    // Every call goes to the "server", as a share without client caching of attributes would.
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    if (fi)
        return wait_round_trip(__func__), result(fstat((int)fi->fh, st));
    REAL(p, path);
    return result(lstat(p, st));
}

static int fs_readlink(const char* path, char* buf, size_t size)
{
    REAL(p, path);
    const ssize_t n = readlink(p, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags)
{
    (void)offset, (void)fi, (void)flags;
    REAL(p, path);
    DIR* d = opendir(p);
    if (!d)
        return -errno;
    for (struct dirent* e; (e = readdir(d)) != NULL;) {
        struct stat st = {0};
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)(DTTOIF(e->d_type));
        if (filler(buf, e->d_name, &st, 0, 0))
            break;
    }
    closedir(d);
    return 0;
}

static int fs_mkdir(const char* path, mode_t mode)
{
    REAL(p, path);
    return result(mkdir(p, mode));
}

static int fs_unlink(const char* path)
{
    REAL(p, path);
    return result(unlink(p));
}

static int fs_rmdir(const char* path)
{
    REAL(p, path);
    return result(rmdir(p));
}

static int fs_symlink(const char* from, const char* to)
{
    REAL(p, to);
    return result(symlink(from, p));
}

static int fs_rename(const char* from, const char* to, unsigned int flags)
{
    REAL(a, from);
    char b[PATH_MAX];
    real_path(to, b);
    return result(renameat2(AT_FDCWD, a, AT_FDCWD, b, flags));
}

static int fs_link(const char* from, const char* to)
{
    REAL(a, from);
    char b[PATH_MAX];
    real_path(to, b);
    return result(link(a, b));
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (fi)
        return wait_round_trip(__func__), result(fchmod((int)fi->fh, mode));
    REAL(p, path);
    return result(chmod(p, mode));
}

static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    if (fi)
        return wait_round_trip(__func__), result(fchown((int)fi->fh, uid, gid));
    REAL(p, path);
    return result(lchown(p, uid, gid));
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return wait_round_trip(__func__), result(ftruncate((int)fi->fh, size));
    REAL(p, path);
    return result(truncate(p, size));
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    if (fi)
        return wait_round_trip(__func__), result(futimens((int)fi->fh, tv));
    REAL(p, path);
    return result(utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW));
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    REAL(p, path);
    const int fd = open(p, fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi)
{
    REAL(p, path);
    const int fd = open(p, fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    wait_round_trip(__func__);
    return result((int)pread((int)fi->fh, buf, size, offset));
}

static int fs_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    wait_round_trip(__func__);
    return result((int)pwrite((int)fi->fh, buf, size, offset));
}

static int fs_statfs(const char* path, struct statvfs* st)
{
    REAL(p, path);
    return result(statvfs(p, st));
}

static int fs_flush(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    // A duplicate closed: the real descriptor stays open until release.
    const int fd = dup((int)fi->fh);
    return fd < 0 ? -errno : result(close(fd));
}

static int fs_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)path;
    wait_round_trip(__func__);
    return result(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fs_flock(const char* path, struct fuse_file_info* fi, int op)
{
    (void)path;
    wait_round_trip(__func__);
    return result(flock((int)fi->fh, op));
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .mkdir = fs_mkdir,
    .unlink = fs_unlink,
    .rmdir = fs_rmdir,
    .symlink = fs_symlink,
    .rename = fs_rename,
    .link = fs_link,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .flush = fs_flush,
    .release = fs_release,
    .fsync = fs_fsync,
    .readdir = fs_readdir,
    .init = fs_init,
    .create = fs_create,
    .utimens = fs_utimens,
    .flock = fs_flock,
};

int main(int argc, char* argv[])
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, option_table, NULL) == -1)
        return 1;
    // The first plain argument is the source folder; the rest goes to FUSE.
    for (int i = 1; i < args.argc; ++i) {
        if (strcmp(args.argv[i], "-o") == 0) {
            ++i;   // the value of -o
            continue;
        }
        if (args.argv[i][0] != '-') {
            options.source = realpath(args.argv[i], NULL);
            for (int j = i; j + 1 < args.argc; ++j)
                args.argv[j] = args.argv[j + 1];
            --args.argc;
            break;
        }
    }
    if (options.log)
        options.log_fd = open(options.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!options.source) {
        fprintf(stderr, "usage: latency_fs SOURCE MOUNTPOINT [--delay-ms=N] [--log=FILE] [FUSE options]\n");
        return 1;
    }
    // libfuse answers on 10 threads unless told otherwise; a share keeps many more requests in flight than that,
    // and so do our 32 readers and writers and the parallel floor.
    if (fuse_opt_add_arg(&args, "-omax_threads=64") == -1)
        return 1;
    const int status = fuse_main(args.argc, args.argv, &operations, NULL);
    fuse_opt_free_args(&args);
    free(options.source);
    return status;
}
