// The I/O floor of the read benchmark: open each audio file, read its first 64 KiB and its last 4 KiB.
// With --jobs N, N files are read at once (the "parallel floor" of a network share, where each read waits for
// a round trip); the folders are walked first.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

long ReadEnds(const std::string& path)
{
    char buffer[65536];
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    struct stat st {};
    ::fstat(fd, &st);
    long bytes = ::pread(fd, buffer, sizeof buffer, 0);
    if (st.st_size > 4096)
        bytes += ::pread(fd, buffer, 4096, st.st_size - 4096);
    ::close(fd);
    return bytes;
}

}   // namespace

int main(int argc, char** argv)
{
    int jobs = 0;   // 0: walk and read in one pass, one file after another
    std::vector<std::string> roots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else
            roots.emplace_back(argv[i]);
    }
    long files = 0, bytes = 0;
    if (jobs <= 0) {
        for (const std::string& root : roots)
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
                if (!entry.is_regular_file())
                    continue;
                const long n = ReadEnds(entry.path());
                if (n >= 0)
                    bytes += n, ++files;
            }
        std::printf("%ld files %ld bytes\n", files, bytes);
        return 0;
    }
    std::vector<std::string> paths;
    for (const std::string& root : roots)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                paths.push_back(entry.path());
    std::atomic<size_t> next{0};
    std::atomic<long> totalFiles{0}, totalBytes{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < jobs; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < paths.size();) {
                const long n = ReadEnds(paths[i]);
                if (n >= 0)
                    totalBytes += n, ++totalFiles;
            }
        });
    for (std::thread& t : pool)
        t.join();
    std::printf("%ld files %ld bytes\n", totalFiles.load(), totalBytes.load());
    return 0;
}
