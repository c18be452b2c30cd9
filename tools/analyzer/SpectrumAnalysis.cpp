// Short-time spectra of the mono mix, one averaged power spectrum per segment of about 1.5 s, the steepest
// high edge of each, and the verdict over all segments.
#include "SpectrumAnalysis.h"

#include "WavReader.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr double kSegmentSeconds = 1.5;
constexpr double kSilentDbfs = -70;     // quieter segments say nothing about the spectrum
constexpr double kBandHz = 43;          // spectra are compared in bands of this width
constexpr double kEdgeWindowHz = 500;   // the level under an edge is the mean over this width
constexpr double kEdgeDepthDb = 30;     // a low-pass leaves at least this much between pass and stop band
constexpr double kLowestEdgeHz = 2000;
constexpr double kTransitionHz = 650;
constexpr double kHighestStopHz = 21000;
constexpr double kNarrowBandHz = 10500;   // below this a steady edge may as well be the recording's own
constexpr double kLosslessHz = 20400;     // LAME's 320 kbit/s low-pass ends here; sox and CDs go higher

struct TFftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(mid), values.end());
    double m = values[mid];
    if (values.size() % 2 == 0)
        m = (m + *std::max_element(values.begin(), values.begin() + long(mid))) / 2;
    return m;
}

// The edge of one segment's power spectrum (bins 0..N/2).
TSegmentEdge FindEdge(const std::vector<double>& power, double binHz, double nyquist)
{
    TSegmentEdge edge;
    edge.CutoffHz = nyquist;
    const int perBand = std::max(1, int(std::lround(kBandHz / binHz)));
    const int bands = int(power.size() - 1) / perBand;
    std::vector<double> level(static_cast<size_t>(bands));
    std::vector<double> energy(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        double sum = 0;
        for (int k = 1 + b * perBand; k < 1 + (b + 1) * perBand; ++k)
            sum += power[size_t(k)];
        energy[size_t(b)] = sum;
        level[size_t(b)] = 10 * std::log10(sum / perBand + 1e-30);
    }
    const double bandHz = perBand * binHz;
    // Highest level at or above each band, so that "nothing above" is one look-up.
    std::vector<double> above(size_t(bands) + 1, -400);
    for (int b = bands - 1; b >= 0; --b)
        above[size_t(b)] = std::max(above[size_t(b) + 1], level[size_t(b)]);
    const int window = std::max(2, int(std::lround(kEdgeWindowHz / bandHz)));
    // An encoder's low-pass falls over a few hundred hertz; the stop band starts at most this far above
    // the last band of the pass band.
    const int transition = std::max(2, int(std::lround(kTransitionHz / bandHz)));
    // A converter's anti-alias filter near the top is no sign of a lossy source, so the stop band must start
    // under it.
    const int stopLimit = std::min(bands - 3, int(std::min(kHighestStopHz, 0.95 * nyquist) / bandHz));
    const int bottom = std::max(window, int(kLowestEdgeHz / bandHz));
    // The median, so that one loud tone just under a band (a sweep, a whistle) is no pass band.
    std::vector<double> part;
    const auto passLevel = [&](int b) {
        part.assign(level.begin() + (b - window), level.begin() + b);
        return Median(part);
    };
    for (int b = stopLimit - transition; b >= bottom; --b) {
        const double pass = passLevel(b);
        const double stop = above[size_t(b) + size_t(transition)];
        if (pass - stop < kEdgeDepthDb)
            continue;
        // The edge is where the fall passes half-way between the two levels.
        const double middle = (pass + stop) / 2;
        int last = b;
        for (int i = b; i <= b + transition; ++i) {
            if (level[size_t(i)] >= middle)
                last = i;
        }
        edge.CutoffHz = (last + 1) * bandHz;
        // The depth is measured from the pass band proper, below the fall.
        double best = pass;
        for (int c = b - 1; c >= std::max(window, b - transition); --c)
            best = std::max(best, passLevel(c));
        edge.DepthDb = best - stop;
        double high = 0, low = 0;
        const int twoKhz = std::max(1, int(2000 / bandHz));
        for (int i = last + 1; i < bands; ++i)
            high += energy[size_t(i)];
        for (int i = std::max(0, last + 1 - twoKhz); i <= last; ++i)
            low += energy[size_t(i)];
        edge.AboveDb = 10 * std::log10((high + 1e-30) / (low + 1e-30));
        break;
    }
    return edge;
}

// The MP3 bit rate whose usual low-pass lies nearest under the cut-off.
int BitrateForCutoff(double hz)
{
    static const struct {
        double UpToHz;
        int Kbps;
    } table[] = {{11500, 64},  {13500, 80},  {15600, 96},  {16300, 112},
                 {17200, 128}, {18100, 160}, {19300, 192}, {20000, 256}};
    for (const auto& row : table) {
        if (hz <= row.UpToHz)
            return row.Kbps;
    }
    return 320;
}

std::string Khz(double hz)
{
    char text[32];
    const double k = std::round(hz / 100) / 10;
    if (std::fabs(k - std::round(k)) < 0.05)
        std::snprintf(text, sizeof text, "%.0f", k);
    else
        std::snprintf(text, sizeof text, "%.1f", k);
    std::string s = text;
    const size_t dot = s.find('.');
    if (dot != std::string::npos)
        s[dot] = ',';
    return s;
}

int Percent(double p) { return int(std::lround(std::clamp(p, 50.0, 99.0))); }

}   // namespace

void Judge(const std::vector<TSegmentEdge>& edges, int silentSegments, int sampleRate, TAnalysis& r)
{
    const double nyquist = sampleRate / 2.0;
    r.Segments = int(edges.size()) + silentSegments;
    r.UsedSegments = int(edges.size());
    r.Kind = TSourceKind::Unknown;
    r.Probability = 0;
    r.BitrateKbps = 0;
    if (edges.empty()) {
        r.Verdict = "Нельзя определить (тишина или слишком тихий сигнал)";
        return;
    }
    std::vector<double> cutoffs, depths, aboves;
    int full = 0;
    for (const TSegmentEdge& e : edges) {
        cutoffs.push_back(e.CutoffHz);
        if (e.DepthDb > 0) {
            depths.push_back(e.DepthDb);
            aboves.push_back(e.AboveDb);
        } else {
            ++full;
        }
    }
    r.CutoffHz = Median(cutoffs);
    std::vector<double> distance;
    int steady = 0;
    const double tolerance = std::max(300.0, 0.03 * r.CutoffHz);
    for (double c : cutoffs) {
        distance.push_back(std::fabs(c - r.CutoffHz));
        steady += std::fabs(c - r.CutoffHz) <= tolerance;
    }
    r.SpreadHz = Median(distance);
    r.SteadyShare = double(steady) / double(cutoffs.size());
    r.FullBandShare = double(full) / double(cutoffs.size());
    r.DepthDb = Median(depths);
    r.AboveDb = Median(aboves);

    const double losslessHz = std::min(kLosslessHz, 0.925 * nyquist);
    // Below the CD rate a spectrum reaching the top proves nothing: lossy encoders themselves resample so.
    if (sampleRate < 44100 && (r.CutoffHz >= losslessHz || sampleRate < 32000)) {
        r.Verdict = "Нельзя определить (частота дискретизации " + std::to_string(sampleRate) + " Гц)";
        return;
    }
    if (r.CutoffHz >= losslessHz) {
        r.Kind = TSourceKind::Lossless;
        double reaching = 0;
        for (double c : cutoffs)
            reaching += c >= losslessHz;
        r.Probability = Percent(50 + 49 * reaching / double(cutoffs.size()));
        r.Verdict = "Похоже на CD (без потерь), вероятность " + std::to_string(r.Probability) + "%";
        return;
    }
    if (r.CutoffHz < kNarrowBandHz) {
        r.Verdict = "Нельзя определить (узкополосный сигнал, срез около " + Khz(r.CutoffHz) + " кГц)";
        return;
    }
    if (r.SteadyShare < 0.5 || r.FullBandShare > 0.5) {
        r.Verdict = "Нельзя определить (нет устойчивого среза спектра)";
        return;
    }
    r.Kind = TSourceKind::Lossy;
    r.BitrateKbps = BitrateForCutoff(r.CutoffHz);
    // Steadier and deeper edges are surer signs of an encoder's low-pass.
    r.Probability = Percent(50 + 49 * r.SteadyShare * std::min(1.0, (r.DepthDb - 20) / 30));
    r.Verdict = "Похоже на MPEG (срез около " + Khz(r.CutoffHz) + " кГц, примерно " + std::to_string(r.BitrateKbps) +
                " кбит/с), вероятность " + std::to_string(r.Probability) + "%";
}

bool AnalyseWav(TWavReader& reader, TAnalysis& result, std::string& error)
{
    const int rate = reader.SampleRate();
    result.SampleRate = rate;
    result.Channels = reader.Channels();
    // Bins of about 10 Hz at any rate.
    int n = 4096;
    while (n < 1 << 16 && rate / n > 12)
        n *= 2;
    const int hop = n / 2;
    const int bins = n / 2 + 1;
    std::unique_ptr<float, TFftwFree> in(static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(n))));
    std::unique_ptr<fftwf_complex, TFftwFree> out(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) *
                                                                                           size_t(bins))));
    // One plan for the whole file; ESTIMATE keeps start-up free of measuring runs.
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
    if (!plan) {
        error = "не удалось подготовить преобразование Фурье";
        return false;
    }
    std::vector<float> window(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / n));

    const int framesPerSegment = std::max(1, int(std::lround(kSegmentSeconds * rate / hop)));
    std::vector<double> power(size_t(bins), 0.0);
    int frames = 0;
    double squares = 0;
    long samples = 0;
    std::vector<TSegmentEdge> edges;
    int silent = 0;
    const double binHz = double(rate) / n;
    auto closeSegment = [&] {
        const double dbfs = 10 * std::log10(squares / double(std::max(1L, samples)) + 1e-30);
        if (dbfs < kSilentDbfs)
            ++silent;
        else
            edges.push_back(FindEdge(power, binHz, rate / 2.0));
        std::fill(power.begin(), power.end(), 0.0);
        frames = 0;
        squares = 0;
        samples = 0;
    };

    std::vector<float> pending;
    size_t start = 0;   // first unread sample of Pending
    const size_t block = size_t(1) << 16;
    for (;;) {
        // Keep the unread tail, then append the next block.
        pending.erase(pending.begin(), pending.begin() + long(start));
        start = 0;
        const size_t got = reader.Read(pending, block);
        while (pending.size() - start >= size_t(n)) {
            const float* x = pending.data() + start;
            for (int i = 0; i < n; ++i)
                in.get()[i] = x[i] * window[size_t(i)];
            for (int i = 0; i < hop; ++i)
                squares += double(x[i]) * x[i];
            samples += hop;
            fftwf_execute(plan);
            const fftwf_complex* y = out.get();
            for (int k = 0; k < bins; ++k)
                power[size_t(k)] += double(y[k][0]) * y[k][0] + double(y[k][1]) * y[k][1];
            start += size_t(hop);
            if (++frames == framesPerSegment)
                closeSegment();
        }
        if (got == 0)
            break;
    }
    if (frames * 2 >= framesPerSegment || (edges.empty() && silent == 0 && frames > 0))
        closeSegment();
    fftwf_destroy_plan(plan);
    result.Seconds = double(reader.Frames()) / rate;
    Judge(edges, silent, rate, result);
    return true;
}
