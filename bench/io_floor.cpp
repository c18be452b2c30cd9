// The I/O floor of the read benchmark: open each audio file, read its first 64 KiB and its last 4 KiB.
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static char buffer[65536];
    long files = 0, bytes = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
            if (!entry.is_regular_file())
                continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            struct stat st {};
            ::fstat(fd, &st);
            bytes += ::pread(fd, buffer, sizeof buffer, 0);
            if (st.st_size > 4096)
                bytes += ::pread(fd, buffer, 4096, st.st_size - 4096);
            ::close(fd);
            ++files;
        }
    }
    std::printf("%ld files %ld bytes\n", files, bytes);
    return 0;
}
