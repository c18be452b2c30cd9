// The upper edge of a recording's spectrum, segment by segment, and the verdict drawn from it: a lossy
// encoder's low-pass leaves a steady, steep edge with nothing above it, which real recordings do not show.
#pragma once

#include <string>
#include <vector>

class TWavReader;

enum class TSourceKind { Lossless, Lossy, Unknown };

struct TSegmentEdge {
    double CutoffHz = 0;   // the Nyquist frequency where no edge was found
    double DepthDb = 0;    // how far everything above the edge lies below the band under it; 0 without edge
    double AboveDb = 0;    // energy above the edge against the 2 kHz under it; 0 without edge
    // The highest frequency whose band stands clearly above the noise floor of the file's sample format; the
    // Nyquist frequency when unknown.
    double ContentHz = -1;
    double StartSeconds = -1;   // where the segment begins; -1 when unknown (its place in the list stands)
    double EndSeconds = -1;
};

struct TAnalysis {
    int SampleRate = 0;
    int Channels = 0;
    double Seconds = 0;
    int Segments = 0;           // all segments
    int UsedSegments = 0;       // those loud enough to judge
    double CutoffHz = 0;        // median over the used segments
    double SpreadHz = 0;        // median distance of the segments' cut-offs from it
    double SteadyShare = 0;     // share of used segments within a few hundred hertz of the median
    double FullBandShare = 0;   // share of used segments whose spectrum reaches the top
    double DepthDb = 0;         // median edge depth of the segments with an edge
    double AboveDb = 0;         // median energy above the edge (dB against the 2 kHz under it)
    TSourceKind Kind = TSourceKind::Unknown;
    int Probability = 0;    // percent; 0 for Unknown
    int BitrateKbps = 0;    // the MP3 bit rate whose low-pass matches the cut-off (Lossy only)
    std::string Codec;      // "MP3", "AAC", "Vorbis" or "Opus" when only that encoder cuts there; else empty
    std::string Settings;   // the encoder settings whose low-pass matches the cut-off, e.g. "MP3 128 кбит/с"
    double ContentHz = 0;   // median highest frequency with content above the noise floor
    // The codec whose MDCT frame grid the sound shows (zeroed coefficients on that grid only); empty for none.
    // Judge takes it as it finds it.
    std::string GridCodec;
    double GridShare = 0;      // the share of zeroed coefficients on that grid
    bool GridAgreed = false;   // every excerpt of the file found that grid best on its own
    // Time ranges (seconds) of a lossy-looking minority of segments in a file that is otherwise lossless
    std::vector<std::pair<double, double>> LossyRanges;
    std::string Verdict;   // the Russian verdict line
};

// Reads the whole file and analyses it; false with Error when reading failed.
bool AnalyseWav(TWavReader& reader, TAnalysis& result, std::string& error);
// The verdict from per-segment edges, kept apart so that it can be judged without audio.
void Judge(const std::vector<TSegmentEdge>& edges, int silentSegments, int sampleRate, TAnalysis& result);
// The same with the channel count, which moves where encoders cut.
void Judge(const std::vector<TSegmentEdge>& edges, int silentSegments, int sampleRate, int channels, TAnalysis& result);
