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
    int Probability = 0;   // percent; 0 for Unknown
    int BitrateKbps = 0;   // the MP3 bit rate whose low-pass matches the cut-off (Lossy only)
    std::string Verdict;   // the Russian verdict line
};

// Reads the whole file and analyses it; false with Error when reading failed.
bool AnalyseWav(TWavReader& reader, TAnalysis& result, std::string& error);
// The verdict from per-segment edges, kept apart so that it can be judged without audio.
void Judge(const std::vector<TSegmentEdge>& edges, int silentSegments, int sampleRate, TAnalysis& result);
