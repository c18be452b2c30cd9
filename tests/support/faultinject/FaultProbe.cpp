// The program the fault-injection test preloads: performs the file operations named on its command line,
// one line of outcome each on standard output ("write ok", "rename EIO"), so the test sees which call failed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Written with write(2) on purpose: standard output is a pipe here, and must never be counted.
void Say(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(1, text.data(), text.size()) != ssize_t(text.size()))
        _exit(3);
}

std::string ErrorName(int code)
{
    switch (code) {
    case 0: return "ok";
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    default: return "errno" + std::to_string(code);
    }
}

void Report(const char* op, bool ok, int code) { Say(std::string(op) + " " + ErrorName(ok ? 0 : code)); }

int OpenForWriting(const char* path, int flags = 0)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) {
        Say(std::string("cannot open ") + path + ": " + std::strerror(errno));
        _exit(4);
    }
    return fd;
}

// Runs one operation from Args; returns how many arguments it used.
int RunOne(char** args, const char* self)
{
    const std::string op = args[0];
    const auto withFd = [&](int flags, auto call) {
        const int fd = OpenForWriting(args[1], flags);
        errno = 0;
        const bool ok = call(fd);
        const int code = errno;
        ::close(fd);
        Report(op.c_str(), ok, code);
    };
    const auto text = [&](int i) { return std::string(args[i]); };

    if (op == "write") {   // PATH TEXT, appended
        withFd(O_APPEND, [&](int fd) { return ::write(fd, args[2], strlen(args[2])) == ssize_t(strlen(args[2])); });
        return 3;
    }
    if (op == "pwrite" || op == "pwrite64") {   // PATH OFFSET TEXT
        const off_t at = std::atoll(args[2]);
        withFd(0, [&](int fd) {
            const size_t n = strlen(args[3]);
            return (op == "pwrite" ? ::pwrite(fd, args[3], n, at) : ::pwrite64(fd, args[3], n, at)) == ssize_t(n);
        });
        return 4;
    }
    if (op == "writev" || op == "pwritev") {   // PATH TEXT: two pieces in one call, at the end
        withFd(O_APPEND, [&](int fd) {
            const std::string t = text(2);
            const std::string a = t.substr(0, t.size() / 2);
            const std::string b = t.substr(t.size() / 2);
            const iovec parts[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
            const off_t end = ::lseek(fd, 0, SEEK_END);
            const ssize_t n = op == "writev" ? ::writev(fd, parts, 2) : ::pwritev(fd, parts, 2, end);
            return n == ssize_t(t.size());
        });
        return 3;
    }
    if (op == "fsync" || op == "fdatasync" || op == "sync_file_range") {   // PATH
        withFd(0, [&](int fd) {
            if (op == "fsync")
                return ::fsync(fd) == 0;
            if (op == "fdatasync")
                return ::fdatasync(fd) == 0;
            return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
        });
        return 2;
    }
    if (op == "fsyncdir") {   // FOLDER
        const int fd = ::open(args[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        errno = 0;
        const bool ok = ::fsync(fd) == 0;
        Report(op.c_str(), ok, errno);
        ::close(fd);
        return 2;
    }
    if (op == "ftruncate" || op == "ftruncate64") {   // PATH LENGTH
        const off_t length = std::atoll(args[2]);
        withFd(0,
               [&](int fd) { return (op == "ftruncate" ? ::ftruncate(fd, length) : ::ftruncate64(fd, length)) == 0; });
        return 3;
    }
    if (op == "fchmod") {   // PATH OCTAL
        const mode_t mode = mode_t(std::strtol(args[2], nullptr, 8));
        withFd(0, [&](int fd) { return ::fchmod(fd, mode) == 0; });
        return 3;
    }
    if (op == "fchown") {   // PATH: to the owner it has
        withFd(0, [&](int fd) { return ::fchown(fd, ::getuid(), ::getgid()) == 0; });
        return 2;
    }
    if (op == "fallocate" || op == "posix_fallocate") {   // PATH LENGTH
        const off_t length = std::atoll(args[2]);
        withFd(0, [&](int fd) {
            if (op == "fallocate")
                return ::fallocate(fd, 0, 0, length) == 0;
            errno = ::posix_fallocate(fd, 0, length);   // the error is the result
            return errno == 0;
        });
        return 3;
    }
    if (op == "copy_file_range" || op == "sendfile") {   // FROM TO: the whole of FROM
        const int in = ::open(args[1], O_RDONLY | O_CLOEXEC);
        const int out = OpenForWriting(args[2], O_TRUNC);
        struct stat st {};
        ::fstat(in, &st);
        errno = 0;
        const ssize_t n = op == "sendfile" ? ::sendfile(out, in, nullptr, size_t(st.st_size))
                                           : ::copy_file_range(in, nullptr, out, nullptr, size_t(st.st_size), 0);
        Report(op.c_str(), n == st.st_size, errno);
        ::close(in);
        ::close(out);
        return 3;
    }
    const auto pathCall = [&](int used, auto call) {
        errno = 0;
        const bool ok = call() == 0;
        Report(op.c_str(), ok, errno);
        return used;
    };
    if (op == "rename")   // FROM TO
        return pathCall(3, [&] { return ::rename(args[1], args[2]); });
    if (op == "renameat")
        return pathCall(3, [&] { return ::renameat(AT_FDCWD, args[1], AT_FDCWD, args[2]); });
    if (op == "renameat2")
        return pathCall(3, [&] { return ::renameat2(AT_FDCWD, args[1], AT_FDCWD, args[2], 0); });
    if (op == "sys_renameat2")   // the raw call, refusing to replace
        return pathCall(3, [&] { return int(::syscall(SYS_renameat2, AT_FDCWD, args[1], AT_FDCWD, args[2], 1)); });
    if (op == "link")
        return pathCall(3, [&] { return ::link(args[1], args[2]); });
    if (op == "unlink")   // PATH
        return pathCall(2, [&] { return ::unlink(args[1]); });
    if (op == "unlinkat")
        return pathCall(2, [&] { return ::unlinkat(AT_FDCWD, args[1], 0); });
    if (op == "remove")
        return pathCall(2, [&] { return ::remove(args[1]); });
    if (op == "truncate")   // PATH LENGTH
        return pathCall(3, [&] { return ::truncate(args[1], std::atoll(args[2])); });
    if (op == "chmod")   // PATH OCTAL
        return pathCall(3, [&] { return ::chmod(args[1], mode_t(std::strtol(args[2], nullptr, 8))); });
    if (op == "chdir")   // FOLDER, for relative names
        return pathCall(2, [&] { return ::chdir(args[1]); });
    if (op == "stdout" || op == "stderr") {   // TEXT
        const int fd = op == "stdout" ? 1 : 2;
        const std::string t = text(1) + "\n";
        Report(op.c_str(), ::write(fd, t.data(), t.size()) == ssize_t(t.size()), errno);
        return 2;
    }
    if (op == "pipe") {   // TEXT, through a pipe and back
        int ends[2];
        if (::pipe(ends) != 0)
            _exit(4);
        const std::string t = text(1);
        const bool wrote = ::write(ends[1], t.data(), t.size()) == ssize_t(t.size());
        std::string back(t.size(), '\0');
        const bool read = wrote && ::read(ends[0], back.data(), back.size()) == ssize_t(t.size());
        Report(op.c_str(), wrote && read && back == t, errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return 2;
    }
    if (op == "threads") {   // COUNT WRITES PATH: COUNT threads append WRITES bytes each to PATH
        const int count = std::atoi(args[1]);
        const int writes = std::atoi(args[2]);
        const int fd = OpenForWriting(args[3], O_APPEND);
        std::vector<std::thread> threads;
        threads.reserve(size_t(count));
        std::vector<int> failures(size_t(count), 0);
        std::vector<int> codes(size_t(count), 0);
        for (int t = 0; t < count; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < writes; ++i)
                    if (::write(fd, "x", 1) != 1) {
                        ++failures[size_t(t)];
                        codes[size_t(t)] = errno;
                    }
            });
        int failed = 0;
        int code = 0;
        for (int t = 0; t < count; ++t) {
            threads[size_t(t)].join();
            failed += failures[size_t(t)];
            code = codes[size_t(t)] ? codes[size_t(t)] : code;
        }
        ::close(fd);
        Say("threads failed " + std::to_string(failed) + (failed ? " " + ErrorName(code) : ""));
        return 4;
    }
    if (op == "processes") {   // COUNT WRITES PATH: COUNT forked children append WRITES bytes each to PATH
        const int count = std::atoi(args[1]);
        const int writes = std::atoi(args[2]);
        const int fd = OpenForWriting(args[3], O_APPEND);
        std::vector<pid_t> children;
        for (int c = 0; c < count; ++c) {
            const pid_t child = ::fork();
            if (child == 0) {
                int failed = 0;
                int code = 0;
                for (int i = 0; i < writes; ++i)
                    if (::write(fd, "x", 1) != 1) {
                        ++failed;
                        code = errno;
                    }
                _exit(failed == 0 ? 0 : code == EIO ? 1 : 2);
            }
            children.push_back(child);
        }
        int failed = 0;
        int other = 0;
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            failed += WIFEXITED(status) && WEXITSTATUS(status) == 1;
            other += !WIFEXITED(status) || WEXITSTATUS(status) > 1;
        }
        ::close(fd);
        Say("processes failed " + std::to_string(failed) + (failed ? " EIO" : "") +
            (other ? " other " + std::to_string(other) : ""));
        return 4;
    }
    if (op == "fifo") {   // PATH TEXT: a named pipe made at PATH, written and read back
        ::mkfifo(args[1], 0644);
        const int fd = ::open(args[1], O_RDWR | O_CLOEXEC);
        const std::string t = text(2);
        const bool wrote = ::write(fd, t.data(), t.size()) == ssize_t(t.size());
        std::string back(t.size(), '\0');
        const bool read = wrote && ::read(fd, back.data(), back.size()) == ssize_t(t.size());
        Report(op.c_str(), wrote && read && back == t, errno);
        ::close(fd);
        return 3;
    }
    if (op == "fork" || op == "exec") {   // PATH TEXT: a child appends TEXT, by itself or as a new program
        const pid_t child = ::fork();
        if (child == 0) {
            if (op == "exec") {
                char* again[] = {const_cast<char*>(self), const_cast<char*>("write"), args[1], args[2], nullptr};
                ::execv("/proc/self/exe", again);
                _exit(5);
            }
            char* again[] = {const_cast<char*>("write"), args[1], args[2], nullptr};
            RunOne(again, self);
            _exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        Say(op + " " +
            (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                 : "exit " + std::to_string(WEXITSTATUS(status))));
        return 3;
    }
    Say("unknown operation " + op);
    _exit(2);
}

}   // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc;)
        i += RunOne(argv + i, argv[0]);
    return 0;
}
