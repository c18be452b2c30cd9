// WAV reading for the analyser: RIFF and RF64 headers, integer PCM of 8 to 32 bits, 32- and 64-bit floats.
#include "WavReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadBlock = size_t(1) << 20;

// Bytes from Offset, as many as the file has; -1 on an error.
int64_t ReadAt(int fd, char* to, int64_t count, int64_t offset)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, to + done, size_t(count - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

}   // namespace

TWavReader::~TWavReader()
{
    if (FFile)
        std::fclose(FFile);
    if (FSound)
        sf_close(FSound);
    if (FSoundFile.Fd >= 0)
        ::close(FSoundFile.Fd);
}

bool TWavReader::OpenWithSndfile(const std::string& path)
{
    FSoundFile.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (FSoundFile.Fd < 0 || ::fstat(FSoundFile.Fd, &st) != 0)
        return Fail("не удалось открыть файл: " + std::string(std::strerror(errno)));
    FSoundFile.Size = int64_t(st.st_size);
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return sf_count_t(static_cast<TBufferedFile*>(user)->Size); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto* f = static_cast<TBufferedFile*>(user);
        const int64_t base = whence == SEEK_CUR ? f->Position : whence == SEEK_END ? f->Size : 0;
        if (base + offset < 0)
            return sf_count_t(-1);
        f->Position = base + offset;
        return sf_count_t(f->Position);
    };
    io.read = [](void* to, sf_count_t count, void* user) {
        auto* f = static_cast<TBufferedFile*>(user);
        char* out = static_cast<char*>(to);
        sf_count_t done = 0;
        while (done < count) {
            const int64_t inBuffer = f->Position - f->BufferStart;
            if (inBuffer >= 0 && inBuffer < int64_t(f->Buffer.size())) {
                const int64_t take = std::min(int64_t(count - done), int64_t(f->Buffer.size()) - inBuffer);
                std::memcpy(out + done, f->Buffer.data() + inBuffer, size_t(take));
                done += take;
                f->Position += take;
                continue;
            }
            f->Buffer.resize(kReadBlock);
            const int64_t got = ReadAt(f->Fd, f->Buffer.data(), int64_t(kReadBlock), f->Position);
            f->Buffer.resize(size_t(std::max<int64_t>(0, got)));
            f->BufferStart = f->Position;
            if (got <= 0)
                break;
        }
        return done;
    };
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
    io.tell = [](void* user) { return sf_count_t(static_cast<TBufferedFile*>(user)->Position); };
    SF_INFO info{};
    FSound = sf_open_virtual(&io, SFM_READ, &info, &FSoundFile);
    if (!FSound)
        return Fail(std::string("не удалось прочитать файл: ") + sf_strerror(nullptr));
    FRate = info.samplerate;
    FChannels = info.channels;
    if (FChannels < 1 || FChannels > 64 || FRate < 1000 || info.frames < 0)
        return Fail("неподдерживаемый формат файла");
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: FBits = 8; break;
    case SF_FORMAT_PCM_16: FBits = 16; break;
    case SF_FORMAT_PCM_24: FBits = 24; break;
    case SF_FORMAT_PCM_32: FBits = 32; break;
    default: FBits = 32; FFloat = true;
    }
    FFrames = FLeft = uint64_t(info.frames);
    return true;
}

size_t TWavReader::ReadWithSndfile(std::vector<float>& out, size_t frames)
{
    FSoundBuffer.resize(frames * size_t(FChannels));
    const sf_count_t got = sf_readf_float(FSound, FSoundBuffer.data(), sf_count_t(frames));
    // A damaged stream is an error of the file, never a shorter recording.
    if (sf_error(FSound) != SF_ERR_NO_ERROR || got < 0 || (got < sf_count_t(frames) && FLeft > uint64_t(got))) {
        Fail(std::string("файл повреждён: ") +
             (sf_error(FSound) != SF_ERR_NO_ERROR ? sf_strerror(FSound) : "данные кончились раньше времени"));
        FLeft = 0;
        return 0;
    }
    FLeft -= uint64_t(got);
    const size_t base = out.size();
    out.resize(base + size_t(got));
    const float scale = 1.0f / float(FChannels);
    const float* p = FSoundBuffer.data();
    for (size_t i = 0; i < size_t(got); ++i) {
        float sum = 0;
        for (int c = 0; c < FChannels; ++c)
            sum += *p++;
        out[base + i] = std::isfinite(sum) ? sum * scale : 0.0f;
    }
    return size_t(got);
}

bool TWavReader::Fail(const std::string& why)
{
    FError = why;
    return false;
}

bool TWavReader::Open(const std::string& path)
{
    std::string extension = path.substr(std::min(path.size(), path.rfind('.') + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (path.rfind('.') != std::string::npos &&
        (extension == "flac" || extension == "aif" || extension == "aiff" || extension == "aifc"))
        return OpenWithSndfile(path);
    FFile = std::fopen(path.c_str(), "rb");
    if (!FFile)
        return Fail("не удалось открыть файл: " + std::string(std::strerror(errno)));
    unsigned char head[12];
    if (std::fread(head, 1, 12, FFile) != 12 ||
        (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return Fail("это не файл WAV");
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    uint64_t dataSize64 = 0;
    bool haveFormat = false;
    int blockAlign = 0;
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, FFile) != 8)
            return Fail("в файле нет звуковых данных");
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > 4096)
                return Fail("повреждён заголовок WAV");
            std::vector<unsigned char> fmt(size);
            if (std::fread(fmt.data(), 1, size, FFile) != size)
                return Fail("повреждён заголовок WAV");
            unsigned tag = Le16(fmt.data());
            FChannels = Le16(fmt.data() + 2);
            FRate = int(Le32(fmt.data() + 4));
            blockAlign = Le16(fmt.data() + 12);
            FBits = Le16(fmt.data() + 14);
            if (tag == 0xFFFE && size >= 26)
                tag = Le16(fmt.data() + 24);   // the sub-format's first two bytes are the plain tag
            if (tag != 1 && tag != 3)
                return Fail("неподдерживаемый формат WAV (" + std::to_string(tag) + ")");
            FFloat = tag == 3;
            const bool bitsOk = FFloat ? (FBits == 32 || FBits == 64) : (FBits >= 8 && FBits <= 32 && FBits % 8 == 0);
            if (FChannels < 1 || FChannels > 64 || FRate < 1000 || !bitsOk || blockAlign != FChannels * FBits / 8)
                return Fail("неподдерживаемый формат WAV");
            haveFormat = true;
            if (size & 1)
                std::fseek(FFile, 1, SEEK_CUR);
        } else if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 28 && size < 4096) {
            std::vector<unsigned char> ds(size);
            if (std::fread(ds.data(), 1, size, FFile) != size)
                return Fail("повреждён заголовок WAV");
            dataSize64 = Le64(ds.data() + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return Fail("повреждён заголовок WAV");
            uint64_t bytes = size;
            const long here = std::ftell(FFile);
            std::fseek(FFile, 0, SEEK_END);
            const uint64_t rest = uint64_t(std::ftell(FFile) - here);
            std::fseek(FFile, here, SEEK_SET);
            if (rf64 && size == 0xFFFFFFFFu)
                bytes = dataSize64;
            // Streamed WAVs (a tool writing to a pipe) leave the size at 0 or at its largest value.
            if (bytes == 0 || bytes == 0xFFFFFFFFu || bytes > rest)
                bytes = rest;
            FFrames = FLeft = bytes / uint64_t(blockAlign);
            FDataStart = here;
            return true;
        } else {
            if (std::fseek(FFile, long(size) + long(size & 1), SEEK_CUR) != 0)
                return Fail("в файле нет звуковых данных");
        }
    }
}

bool TWavReader::Part(uint64_t first, uint64_t count)
{
    if ((!FFile && !FSound) || first > FFrames)
        return Fail("начало части за концом файла");
    if (FSound) {
        if (sf_seek(FSound, sf_count_t(first), SEEK_SET) < 0)
            return Fail(std::string("не удалось перейти к началу части: ") + sf_strerror(FSound));
        FLeft = FFrames - first;
        if (count > 0 && count < FLeft)
            FLeft = count;
        FFrames = FLeft;
        return true;
    }
    const uint64_t frameBytes = uint64_t(FBits / 8) * uint64_t(FChannels);
    if (fseeko(FFile, off_t(uint64_t(FDataStart) + first * frameBytes), SEEK_SET) != 0)
        return Fail("не удалось перейти к началу части: " + std::string(std::strerror(errno)));
    FLeft = FFrames - first;
    if (count > 0 && count < FLeft)
        FLeft = count;
    FFrames = FLeft;
    return true;
}

size_t TWavReader::Read(std::vector<float>& out, size_t frames)
{
    if ((!FFile && !FSound) || FLeft == 0)
        return 0;
    if (frames > FLeft)
        frames = size_t(FLeft);
    if (FSound)
        return ReadWithSndfile(out, frames);
    const size_t sampleBytes = size_t(FBits / 8);
    const size_t frameBytes = sampleBytes * size_t(FChannels);
    FBuffer.resize(frames * frameBytes);
    const size_t got = std::fread(FBuffer.data(), 1, FBuffer.size(), FFile) / frameBytes;
    FLeft = got < frames ? 0 : FLeft - got;
    const size_t base = out.size();
    out.resize(base + got);
    const float scale = 1.0f / float(FChannels);
    const unsigned char* p = FBuffer.data();
    for (size_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < FChannels; ++c, p += sampleBytes) {
            switch (FBits) {
            case 8: sum += float(int(p[0]) - 128) * (1.0f / 128); break;
            case 16: sum += float(int16_t(Le16(p))) * (1.0f / 32768); break;
            case 24:
                sum += float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24)) *
                       (1.0f / 2147483648.0f);
                break;
            case 32:
                if (FFloat) {
                    float v;
                    std::memcpy(&v, p, 4);
                    sum += v;
                } else {
                    sum += float(int32_t(Le32(p))) * (1.0f / 2147483648.0f);
                }
                break;
            case 64: {
                double v;
                std::memcpy(&v, p, 8);
                sum += float(v);
                break;
            }
            }
        }
        // A float file may hold NaN or infinities; one of them would spoil a whole segment.
        out[base + i] = std::isfinite(sum) ? sum * scale : 0.0f;
    }
    return got;
}
