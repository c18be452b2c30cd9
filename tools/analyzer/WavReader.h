// Reads a WAV file block by block as mono floats (the channels averaged), whatever its sample format; FLAC
// and AIFF files are decoded in process through libsndfile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct sf_private_tag;

class TWavReader {
public:
    ~TWavReader();
    // False with Error set when the file is not a WAV this reader understands (or, by its extension, a FLAC or
    // AIFF file libsndfile can open).
    bool Open(const std::string& path);
    // Reads from then on only Count frames (to the end when 0) from frame First; Frames() becomes their count.
    bool Part(uint64_t first, uint64_t count);
    // Up to Frames mono samples appended to Out; 0 at the end of the data or on an error (Error() then says).
    size_t Read(std::vector<float>& out, size_t frames);

    int SampleRate() const { return FRate; }
    int Channels() const { return FChannels; }
    // Sample frames the header announces (to the end of the file when it does not say).
    uint64_t Frames() const { return FFrames; }
    // Bits per stored sample; 0 for floats, which have no quantisation floor to speak of.
    int Bits() const { return FFloat ? 0 : FBits; }
    const std::string& Error() const { return FError; }

private:
    bool Fail(const std::string& why);
    bool OpenWithSndfile(const std::string& path);
    size_t ReadWithSndfile(std::vector<float>& out, size_t frames);

    // What libsndfile reads through: large reads of our own, so that a file on a share costs a few round
    // trips instead of one per 8 KiB.
    struct TBufferedFile {
        int Fd = -1;
        int64_t Size = 0;
        int64_t Position = 0;
        int64_t BufferStart = 0;   // the file offset of Buffer[0]
        std::vector<char> Buffer;
    };

    std::FILE* FFile = nullptr;
    sf_private_tag* FSound = nullptr;   // set when libsndfile decodes the file
    TBufferedFile FSoundFile;
    std::vector<float> FSoundBuffer;
    int FRate = 0;
    int FChannels = 0;
    int FBits = 0;
    bool FFloat = false;
    uint64_t FFrames = 0;
    uint64_t FLeft = 0;    // frames still to read
    long FDataStart = 0;   // where the samples begin in the file
    std::vector<unsigned char> FBuffer;
    std::string FError;
};
