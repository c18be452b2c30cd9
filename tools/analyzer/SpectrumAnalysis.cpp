// Short-time spectra of the mono mix, one averaged power spectrum per segment of about 1.5 s, the steepest
// high edge of each, and the verdict over all segments.
#include "SpectrumAnalysis.h"

#include "WavReader.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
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
// Encoders' highest low-passes (LAME 320 kbit/s and mono, Opus at every rate, Vorbis q5) and the 20 kHz
// low-pass of many masters all land here, so an edge in this range names no source by itself.
constexpr double kAmbiguousLowHz = 20200;
constexpr double kAmbiguousHighHz = 20750;
constexpr double kContentOverFloorDb = 12;   // a band this far above the format's noise floor holds signal
constexpr double kContentRangeDb = 100;      // and no more than this under the loudest band
constexpr double kMinRunSeconds = 2.5;       // a lossy-looking stretch shorter than this is not reported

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

// The modified Bessel function of the first kind, order 0, for Kaiser windows.
double BesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / 2 / k) * (x / 2 / k);
        sum += term;
    }
    return sum;
}

// The edge of one segment's power spectrum (bins 0..N/2, per-bin power of a unit-variance white noise 1), and
// the highest band standing above FloorDb.
TSegmentEdge FindEdge(const std::vector<double>& power, double binHz, double nyquist, double floorDb)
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
    edge.ContentHz = 0;
    // Far under the loudest band is the format's own distortion (a tone's rounding harmonics), not content.
    const double loudest = *std::max_element(level.begin(), level.end());
    const double contentDb = std::max(floorDb + kContentOverFloorDb, loudest - kContentRangeDb);
    for (int b = bands - 1; b >= 0; --b) {
        if (level[size_t(b)] >= contentDb) {
            edge.ContentHz = (b + 1) * bandHz;
            break;
        }
    }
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

// Transform codecs quantise MDCT coefficients frame by frame, and most of the small ones become exact zeros.
// The MDCT of the decoded sound, taken on the encoder's own frame grid and with its window, shows those zeros
// again; on any other grid, or for a recording that never went through the encoder, they are not there.
struct TGridCodec {
    const char* Codec;
    int Frame;         // coefficients per frame (the hop)
    int Window;        // 0 KBD (alpha 4), 1 Vorbis power sine, 2 CELT's low-overlap window
    double Emphasis;   // the decoder's de-emphasis undone first; 0 for none
    int OnlyRate;      // the codec's own rate when it resamples everything else; 0 for any
    bool Bass;         // also looked for under kGridLowHz (see kGridBassHz)
    // A coefficient this far under the mean of its neighbours also counts as zero; 0 for none. On tonal sound
    // Opus's zeros come back far under the music but over the format's rounding noise (its decoder's pitch
    // post-filter would do that).
    double RelativeDb;
    // The grid a common decoder leaves (opusdec and ffmpeg take Opus's pre-skip off, ffmpeg AAC's priming;
    // oggdec's Vorbis grids lie 64 samples past whole short blocks), on the codec's own time line, always looked
    // at on the long excerpts; -1 for none.
    int UsualGrid;
    // How far the long blocks' grid moves after a run of short blocks (Vorbis: by whole short blocks of 128),
    // so that over many frames a grid is followed frame by frame; 0 where it stays.
    int Drift;
};

constexpr TGridCodec kGridCodecs[] = {
    {"Vorbis", 1024, 1, 0, 0, false, 0, 64, 128},
    {"AAC", 1024, 0, 0, 0, false, 0, 0, 0},
    {"Opus", 960, 2, 0.85, 48000, true, -50, 228, 0},
};
constexpr int kGridNeighbours = 16;   // coefficients each side whose mean a coefficient is held against
constexpr int kGridExcerpts = 4;
constexpr long kGridAlign = 15360;   // a multiple of every frame above, so excerpts share one grid
// Two frames of window plus every offset of the grid, and room to resample that much from 44.1 to 48 kHz.
constexpr int kGridExcerptLength = 4096;
constexpr int kResampleTaps = 48;   // input samples each side of a resampled one
constexpr double kGridLowHz = 4000;
constexpr double kGridHighHz = 15000;
// At low bit rates Opus spreads its few pulses over the high bands and fills empty ones with folded noise, so
// its zeros are left only in the bass and lower mids, which it codes more finely.
constexpr double kGridBassHz[2] = {500, 4000};
constexpr double kGridMinShare = 0.02;      // share of zero coefficients on the best grid that is evidence
constexpr double kGridContrast = 6;         // and how many times the share on ordinary grids it must be
constexpr double kGridAgreedContrast = 3;   // the same when every excerpt finds that grid best on its own
constexpr int kGridCandidates = 2;          // best grids of the short excerpts looked at again on long ones
constexpr double kGridLongRatio = 1.5;      // zeros on the candidate grid against the same excerpts' other grids
// and how many standard errors of the frames' own excesses that excess must be
constexpr double kGridLongSigma = 5;
// A periodic sound (a held tone, a synthetic wave) has zeros of its own on the grids where a frame meets its
// period alike: one period from the best grid there are as many, and where the period is no whole number of
// samples only a long run of frames shows it. Periods are looked for between these lags.
constexpr int kRepeatMinLag = 32;
constexpr int kRepeatMaxLag = 512;
constexpr int kRepeatSpan = 2048;   // samples of each excerpt compared with themselves
// How alike the sound's changes are to themselves one period later (1 for a held synthetic wave; music and
// noise stay under 0.5, sox's chords and sweeps reach 0.85) above which the long excerpts prove nothing.
constexpr double kRepeatLikeness = 0.7;

std::vector<double> GridWindow(const TGridCodec& codec)
{
    const int m = codec.Frame;
    const int n = 2 * m;
    std::vector<double> w(size_t(n), 0.0);
    if (codec.Window == 0) {
        std::vector<double> kaiser(size_t(m) + 1);
        double total = 0;
        for (int j = 0; j <= m; ++j) {
            const double q = 2.0 * j / m - 1;
            kaiser[size_t(j)] = BesselI0(M_PI * 4 * std::sqrt(std::max(0.0, 1 - q * q)));
            total += kaiser[size_t(j)];
        }
        double running = 0;
        for (int i = 0; i < m; ++i) {
            running += kaiser[size_t(i)];
            w[size_t(i)] = w[size_t(n - 1 - i)] = std::sqrt(running / total);
        }
    } else if (codec.Window == 1) {
        for (int i = 0; i < n; ++i) {
            const double s = std::sin(M_PI * (i + 0.5) / n);
            w[size_t(i)] = std::sin(M_PI / 2 * s * s);
        }
    } else {
        const int overlap = 120;
        const int zeros = (m - overlap) / 2;
        for (int i = 0; i < overlap; ++i) {
            const double s = std::sin(M_PI / 2 * (i + 0.5) / overlap);
            w[size_t(zeros) + size_t(i)] = w[size_t(n) - 1 - size_t(zeros) - size_t(i)] = std::sin(M_PI / 2 * s * s);
        }
        for (int i = zeros + overlap; i < n - zeros - overlap; ++i)
            w[size_t(i)] = 1;
    }
    return w;
}

// The share of near-zero coefficients on the codec's best grid and on its ordinary grids (90th percentile),
// whether every excerpt on its own finds that same grid best, and the best few grids (offsets on the excerpts'
// common time line).
struct TGridShare {
    double Best = 0;
    double Ordinary = 0;
    double Periodic = 0;   // on the grids one period of the sound from the best (Codec's only)
    bool Agreed = false;
    std::vector<int> Candidates;
};

// The best grids of Share (one value per offset of a frame of Frame), apart from each other by more than one.
std::vector<int> BestGrids(const std::vector<double>& share, int count)
{
    std::vector<int> order(share.size());
    for (size_t o = 0; o < order.size(); ++o)
        order[o] = int(o);
    std::sort(order.begin(), order.end(), [&share](int a, int b) { return share[size_t(a)] > share[size_t(b)]; });
    std::vector<int> best;
    const int frame = int(share.size());
    for (int o : order) {
        if (int(best.size()) == count)
            break;
        // A grid next to a better one is that grid seen slightly off.
        bool near = false;
        for (int c : best) {
            const int apart = std::abs(o - c);
            near = near || std::min(apart, frame - apart) <= 1;
        }
        if (!near)
            best.push_back(o);
    }
    return best;
}

// The codec's MDCT of one frame at a time, and how many of its coefficients in each band of frequencies are
// near zero.
class TGridTransform {
public:
    TGridTransform(const TGridCodec& codec, int rate, double noise, const std::vector<std::pair<double, double>>& bands)
        : FFrame(codec.Frame)
    {
        const int m = codec.Frame;
        const int n = 2 * m;
        const std::vector<double> w = GridWindow(codec);
        double windowPower = 0;
        for (double v : w)
            windowPower += v * v;
        const double emphasisGain = 1 + codec.Emphasis * codec.Emphasis;
        FThreshold = 4 * std::sqrt(noise * emphasisGain * windowPower / 2);
        FRelative = codec.RelativeDb < 0 ? std::pow(10.0, codec.RelativeDb / 10) : 0;
        FK0 = m;
        FK1 = 0;
        for (const auto& [low, high] : bands) {
            FRanges.emplace_back(int(low / (rate / 2.0) * m), int(high / (rate / 2.0) * m));
            // Too few coefficients for a share to mean anything.
            if (FRanges.back().second - FRanges.back().first < 32) {
                FRanges.back() = {0, 0};
            } else {
                FK0 = std::min(FK0, FRanges.back().first);
                FK1 = std::max(FK1, FRanges.back().second);
            }
        }
        if (FK1 <= FK0)
            return;
        FIn.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n))));
        FOut.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n))));
        FPlan = fftwf_plan_dft_1d(n, FIn.get(), FOut.get(), FFTW_FORWARD, FFTW_ESTIMATE);
        // X[k] = Re(e^(-i pi n0 (k + 1/2) / m) * FFT(z[j] e^(-i pi j / n))[k]), n0 = 1/2 + m/2.
        // Kept apart as real and imaginary parts in floats, the form the loops below run fastest on.
        for (int j = 0; j < n; ++j) {
            const std::complex<double> pre = std::polar(w[size_t(j)], -M_PI * j / n);
            FPreRe.push_back(float(pre.real()));
            FPreIm.push_back(float(pre.imag()));
        }
        const double n0 = 0.5 + m / 2.0;
        for (int k = FK0; k < FK1; ++k) {
            const std::complex<double> post = std::polar(1.0, -M_PI * n0 * (k + 0.5) / m);
            FPostRe.push_back(float(post.real()));
            FPostIm.push_back(float(post.imag()));
        }
        FZero.resize(size_t(FK1 - FK0));
        FValue.resize(size_t(FK1 - FK0));
        FPower.assign(size_t(FK1 - FK0) + 1, 0.0);
    }
    ~TGridTransform()
    {
        if (FPlan)
            fftwf_destroy_plan(FPlan);
    }
    TGridTransform(const TGridTransform&) = delete;
    TGridTransform& operator=(const TGridTransform&) = delete;

    bool Usable() const { return FPlan != nullptr; }
    int Frame() const { return FFrame; }
    size_t Bands() const { return FRanges.size(); }
    // Coefficients of band B; 0 for a band too narrow to count.
    int Width(size_t b) const { return FRanges[b].second - FRanges[b].first; }
    // The near-zero coefficients per band of the frame of 2 * Frame samples from S.
    void Zeros(const float* s, std::vector<int>& counts)
    {
        const int n = 2 * FFrame;
        fftwf_complex* in = FIn.get();
        for (int j = 0; j < n; ++j) {
            in[j][0] = s[j] * FPreRe[size_t(j)];
            in[j][1] = s[j] * FPreIm[size_t(j)];
        }
        fftwf_execute(FPlan);
        const fftwf_complex* out = FOut.get();
        for (int k = FK0; k < FK1; ++k) {
            const size_t i = size_t(k - FK0);
            const double v = double(out[k][0]) * FPostRe[i] - double(out[k][1]) * FPostIm[i];
            FValue[i] = v * v;
            FZero[i] = std::fabs(v) < FThreshold ? 1 : 0;
        }
        if (FRelative > 0) {
            // Power is summed from K0 on, so that each neighbourhood's mean is one difference.
            for (size_t i = 0; i < FValue.size(); ++i)
                FPower[i + 1] = FPower[i] + FValue[i];
            for (int k = FK0; k < FK1; ++k) {
                const int from = std::max(FK0, k - kGridNeighbours), to = std::min(FK1, k + kGridNeighbours + 1);
                const double own = FPower[size_t(k - FK0) + 1] - FPower[size_t(k - FK0)];
                const double around = (FPower[size_t(to - FK0)] - FPower[size_t(from - FK0)]) / (to - from);
                if (own < FRelative * around)
                    FZero[size_t(k - FK0)] = 1;
            }
        }
        counts.assign(FRanges.size(), 0);
        for (size_t b = 0; b < FRanges.size(); ++b) {
            const auto [from, to] = FRanges[b];
            if (to > from)
                counts[b] = int(std::count(FZero.begin() + (from - FK0), FZero.begin() + (to - FK0), 1));
        }
    }

private:
    int FFrame;
    double FThreshold = 0;
    double FRelative = 0;
    std::vector<std::pair<int, int>> FRanges;
    int FK0 = 0, FK1 = 0;
    std::unique_ptr<fftwf_complex, TFftwFree> FIn, FOut;
    fftwf_plan FPlan = nullptr;
    std::vector<float> FPreRe, FPreIm, FPostRe, FPostIm;
    std::vector<char> FZero;
    std::vector<double> FValue;   // each coefficient's power
    std::vector<double> FPower;
};

// The decoder's de-emphasis undone, where the codec has one.
std::vector<float> Undone(const TGridCodec& codec, std::vector<float> x)
{
    if (codec.Emphasis > 0) {
        for (size_t i = x.size() - 1; i > 0; --i)
            x[i] -= float(codec.Emphasis) * x[i - 1];
    }
    return x;
}

// The lag from kRepeatMinLag to MaxLag at which the excerpts repeat themselves best.
int RepeatLag(const std::vector<std::vector<float>>& excerpts, int maxLag, double* likeness = nullptr)
{
    std::vector<double> score(size_t(maxLag) + 1, 0.0);
    int used = 0;
    for (const std::vector<float>& x : excerpts) {
        if (x.size() < size_t(kRepeatSpan) + size_t(maxLag))
            continue;
        ++used;
        double own = 0;
        for (int i = 0; i < kRepeatSpan; ++i)
            own += double(x[size_t(i)]) * x[size_t(i)];
        // The energy of the span that starts at each lag, slid along.
        double moved = 0;
        for (int i = kRepeatMinLag; i < kRepeatMinLag + kRepeatSpan; ++i)
            moved += double(x[size_t(i)]) * x[size_t(i)];
        for (int lag = kRepeatMinLag; lag <= maxLag; ++lag) {
            double sum = 0;
            for (int i = 0; i < kRepeatSpan; ++i)
                sum += double(x[size_t(i)]) * x[size_t(i) + size_t(lag)];
            score[size_t(lag)] += sum / std::sqrt(own * moved + 1e-30);
            const double out = x[size_t(lag)], in = x[size_t(lag) + size_t(kRepeatSpan)];
            moved += in * in - out * out;
        }
    }
    const auto best = std::max_element(score.begin() + kRepeatMinLag, score.end());
    if (likeness)
        *likeness = used > 0 ? *best / used : 0;
    return int(best - score.begin());
}

// Those of each band of the transform, every offset of the frame tried on each excerpt.
// Lag is the period of the sound in the excerpts (RepeatLag).
std::vector<TGridShare> GridShares(const TGridCodec& codec, TGridTransform& transform,
                                   const std::vector<std::vector<float>>& excerpts, int lag)
{
    std::vector<TGridShare> result(transform.Bands());
    const int m = codec.Frame;
    const int n = 2 * m;
    const size_t bands = transform.Bands();
    std::vector<std::vector<double>> share(bands, std::vector<double>(size_t(m), 0.0));
    std::vector<std::vector<int>> bestOffsets(bands);
    std::vector<int> own(bands), ownOffset(bands), counts;
    int used = 0;
    for (const std::vector<float>& excerpt : excerpts) {
        if (int(excerpt.size()) < m + n)
            continue;
        const std::vector<float> x = Undone(codec, excerpt);
        ++used;
        std::fill(own.begin(), own.end(), -1);
        for (int offset = 0; offset < m; ++offset) {
            transform.Zeros(x.data() + offset, counts);
            for (size_t b = 0; b < bands; ++b) {
                if (transform.Width(b) <= 0)
                    continue;
                share[b][size_t(offset)] += double(counts[b]) / transform.Width(b);
                if (counts[b] > own[b]) {
                    own[b] = counts[b];
                    ownOffset[b] = offset;
                }
            }
        }
        for (size_t b = 0; b < bands; ++b)
            bestOffsets[b].push_back(ownOffset[b]);
    }
    if (used == 0)
        return result;
    for (size_t b = 0; b < bands; ++b) {
        if (transform.Width(b) <= 0)
            continue;
        for (double& s : share[b])
            s /= used;
        std::vector<double> sorted = share[b];
        std::sort(sorted.begin(), sorted.end());
        result[b].Best = sorted.back();
        result[b].Ordinary = sorted[sorted.size() * 9 / 10];
        result[b].Candidates = BestGrids(share[b], kGridCandidates);
        const int bestOffset = result[b].Candidates.front();
        result[b].Periodic =
            std::max(share[b][size_t((bestOffset + lag) % m)], share[b][size_t((bestOffset + m - lag) % m)]);
        // A recording that never went through the codec has its best grids anywhere, each excerpt its own; one
        // quiet or odd excerpt may miss.
        int agreeing = 0;
        for (int offset : bestOffsets[b]) {
            const int apart = std::abs(offset - bestOffset);
            agreeing += std::min(apart, m - apart) <= 1;
        }
        result[b].Agreed = used >= 2 && agreeing >= std::max(2, used - 1) && agreeing >= std::min(used, 3);
    }
    return result;
}

// Each candidate grid again on many frames of the long excerpts (each from its Start on the grids' time line),
// against the grids a third and two thirds of a frame away, which are no grids of the codec's shorter blocks:
// the excess of near-zero coefficients in standard deviations of chance, and its ratio, for the best candidate
// in any band.
struct TGridCheck {
    double Sigma = 0;
    double Ratio = 0;
    double Share = 0;   // of near-zero coefficients on the candidate grid
};

TGridCheck GridCheck(const TGridCodec& codec, TGridTransform& transform,
                     const std::vector<std::vector<float>>& excerpts, const std::vector<long>& starts,
                     const std::vector<int>& candidates)
{
    TGridCheck best;
    const int m = codec.Frame;
    const int n = 2 * m;
    const size_t bands = transform.Bands();
    std::vector<std::vector<float>> undone;
    undone.reserve(excerpts.size());
    for (const std::vector<float>& x : excerpts)
        undone.push_back(x.size() >= 4 * size_t(m) ? Undone(codec, x) : std::vector<float>());
    // The other grids lie a third and two thirds of a frame (or of the drift) away.
    const int step = codec.Drift > 0 ? codec.Drift : m;
    const int shifts[] = {step / 3, 2 * step / 3};
    const int phases = codec.Drift > 0 ? m / codec.Drift : 1;
    std::vector<int> counts, own, theirs;
    // The zeros per band of the frame at At, or for a drifting grid the most of any of its places.
    const auto frameZeros = [&](const float* at, std::vector<int>& most) {
        most.assign(bands, 0);
        for (int p = 0; p < phases; ++p) {
            transform.Zeros(at + ptrdiff_t(p) * step, counts);
            for (size_t b = 0; b < bands; ++b)
                most[b] = std::max(most[b], counts[b]);
        }
    };
    std::vector<int> families;
    for (int candidate : candidates) {
        if (std::find(families.begin(), families.end(), candidate % step) == families.end())
            families.push_back(candidate % step);
    }
    for (int candidate : families) {
        std::vector<long> zeros(bands, 0), lines(bands, 0), others(bands, 0);
        // The excess frame by frame: zeros come in runs (a quiet beat empties many coefficients at once on every
        // grid), so chance is measured by how much the frames' excesses scatter, not by counting.
        std::vector<double> excess(bands, 0.0), excessSquares(bands, 0.0);
        long frames = 0;
        for (size_t e = 0; e < undone.size(); ++e) {
            const std::vector<float>& x = undone[e];
            const long offset = ((candidate - starts[e]) % step + step) % step;
            // A drifting grid costs a transform per place: every other frame is enough for it.
            for (long at = offset; !x.empty() && at + long(phases - 1) * step + n + step <= long(x.size());
                 at += codec.Drift > 0 ? 2 * m : m) {
                frameZeros(x.data() + at, own);
                std::vector<double> d(bands);
                for (size_t b = 0; b < bands; ++b) {
                    zeros[b] += own[b];
                    lines[b] += transform.Width(b);
                    d[b] = own[b];
                }
                for (const int shift : shifts) {
                    frameZeros(x.data() + at + shift, theirs);
                    for (size_t b = 0; b < bands; ++b) {
                        others[b] += theirs[b];
                        d[b] -= double(theirs[b]) / std::size(shifts);
                    }
                }
                for (size_t b = 0; b < bands; ++b) {
                    excess[b] += d[b];
                    excessSquares[b] += d[b] * d[b];
                }
                ++frames;
            }
        }
        for (size_t b = 0; b < bands; ++b) {
            if (lines[b] == 0 || frames < 2)
                continue;
            const double mean = excess[b] / double(frames);
            const double spread = std::sqrt(std::max(0.0, excessSquares[b] / double(frames) - mean * mean));
            // At least one zero by chance, so that a clean tone is no excess over nothing.
            const double far = std::max(1.0, double(others[b]) / std::size(shifts));
            TGridCheck c;
            c.Sigma = mean / std::max(spread, 0.5) * std::sqrt(double(frames));
            c.Ratio = double(zeros[b]) / far;
            c.Share = double(zeros[b]) / double(lines[b]);
            if (c.Ratio >= kGridLongRatio && c.Sigma > best.Sigma)
                best = c;
        }
    }
    return best;
}

// MP3 codes 576-sample granules through a hybrid filter bank: 32 cosine-modulated polyphase bands and an
// 18-line MDCT in each (sine window, half overlap). High rates and VBR zero whole scale-factor bands up high
// granule by granule, and the same bank on the decoded sound, on the encoder's granule grid only, finds those
// lines silent again. The polyphase prototype is our own Kaiser-windowed sinc, not the encoder's table, its
// cut-off and window tuned until LAME's zeroed lines came back deepest: 60-90 dB under their band's mean, where
// noise-like sound leaves about one line in 1,000 under -65 dB by chance. The encoder's alias-reduction butterflies are
// left out: with this prototype they blur the zeros rather than sharpen them.
constexpr int kMp3Granule = 576;
constexpr int kMp3Bands = 32;
constexpr int kMp3Lines = 18;
constexpr int kMp3Taps = 512;
constexpr double kMp3LowHz = 13000;
constexpr double kMp3HighHz = 20000;
constexpr double kMp3ZeroDb = -65;         // a line this far under its band's mean around counts as zero
constexpr int kMp3Around = 3;              // granules each side that a band's mean is taken over
constexpr double kMp3MinShare = 0.02;      // share of zero lines on the best grid that is evidence
constexpr double kMp3Contrast = 4;         // and how many times the share on ordinary grids it must be
constexpr double kMp3AgreedContrast = 2;   // the same when three excerpts or more find that grid on their own
constexpr int kMp3Candidates = 3;          // best grids of the short excerpts looked at again on long ones
// The grids on this bank of a decode from the stream's start with the encoder's and decoder's delays (576 and
// 529 samples) taken off, as LAME and ffmpeg do, and with none taken off: looked at whatever the short
// excerpts say.
constexpr int kMp3UsualGrids[] = {48, 1};
constexpr int kMp3LongExcerpts = 8;
constexpr int kMp3LongLength = 24576;
constexpr double kMp3LongRatio = 1.5;   // zero lines on the candidate grid against the same excerpts' other grids
constexpr double kMp3LongSigma = 8;     // and how many standard deviations of chance that excess must be

// The analysis half of the bank for the bands from LowHz to HighHz.
class TMp3Bank {
public:
    TMp3Bank(int rate, double highHz)
    {
        const double bandHz = rate / 2.0 / kMp3Bands;
        FLow = int(std::ceil(kMp3LowHz / bandHz));
        FBands = std::min(kMp3Bands, int(std::min(highHz, kMp3HighHz) / bandHz)) - FLow;   // wholly under it
        if (FBands < 3)
            return;
        // The prototype, a low-pass about pi/64 centred on tap 256, with the sign of every other block of 64
        // taps turned so that 64 folded sums serve every band: S[k] = sum over i < 64 of
        // cos((2k+1)(i-16)pi/64) * sum over j of C[i+64j] x[t-i-64j].
        FPrototype.assign(kMp3Taps, 0.0F);
        const double cutoff = 1.145 * M_PI / 64;
        const double beta = 11;
        for (int i = 1; i < kMp3Taps; ++i) {
            const double t = i - 256;
            const double u = t / 256;
            const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1 - u * u))) / BesselI0(beta);
            const double sinc = t == 0 ? cutoff / M_PI : std::sin(cutoff * t) / (M_PI * t);
            FPrototype[size_t(i)] = float(sinc * window * ((i / 64) % 2 == 0 ? 1 : -1));
        }
        FModulation.resize(size_t(FBands) * 64);
        for (int k = 0; k < FBands; ++k) {
            for (int i = 0; i < 64; ++i)
                FModulation[size_t(k) * 64 + size_t(i)] = float(std::cos((2 * (k + FLow) + 1) * (i - 16) * M_PI / 64));
        }
        FMdct.resize(size_t(kMp3Lines) * kSpan);
        for (int m = 0; m < kMp3Lines; ++m) {
            for (int i = 0; i < kSpan; ++i) {
                const double window = std::sin(M_PI / kSpan * (i + 0.5));
                FMdct[size_t(m) * kSpan + size_t(i)] =
                    float(window * std::cos(M_PI / (2 * kSpan) * (2 * i + 1 + kMp3Lines) * (2 * m + 1)));
            }
        }
    }
    bool Usable() const { return FBands >= 3; }
    // Band samples of one polyphase phase, Sub[k * count + j] at input sample 511 + phase + 32 j; the count.
    int Subbands(const std::vector<float>& x, int phase, std::vector<float>& sub) const
    {
        const int count = std::max(0, (int(x.size()) - kMp3Taps - phase) / kMp3Bands + 1);
        sub.assign(size_t(FBands) * size_t(count), 0.0F);
        float folded[64];
        for (int j = 0; j < count; ++j) {
            const float* newest = x.data() + (kMp3Taps - 1 + phase + kMp3Bands * j);
            std::fill(folded, folded + 64, 0.0F);
            for (int i = 0; i < kMp3Taps; ++i)
                folded[i % 64] += FPrototype[size_t(i)] * newest[-i];
            for (int k = 0; k < FBands; ++k) {
                float sum = 0;
                for (int i = 0; i < 64; ++i)
                    sum += FModulation[size_t(k) * 64 + size_t(i)] * folded[i];
                sub[size_t(k) * size_t(count) + size_t(j)] = sum;
            }
        }
        return count;
    }
    // Lines under ZeroDb of their band's mean, and all lines, of the granules from band sample First on.
    std::pair<long, long> Zeros(const std::vector<float>& sub, int count, int first) const
    {
        const int granules = (count - first - kSpan) / kMp3Lines + 1;
        if (granules < 2)
            return {0, 0};
        FLines.assign(size_t(granules) * kMp3Lines, 0.0F);
        const double ratio = std::pow(10.0, kMp3ZeroDb / 10);
        long zeros = 0;
        float z[kSpan];
        FPower.assign(size_t(granules), 0.0);
        for (int k = 0; k < FBands; ++k) {
            // The encoder turns every odd band's spectrum over by negating its odd samples.
            const bool odd = (k + FLow) % 2 == 1;
            for (int g = 0; g < granules; ++g) {
                const float* s = sub.data() + size_t(k) * size_t(count) + size_t(first) + size_t(g) * kMp3Lines;
                for (int i = 0; i < kSpan; ++i)
                    z[i] = odd && i % 2 == 1 ? -s[i] : s[i];
                double power = 0;
                for (int m = 0; m < kMp3Lines; ++m) {
                    float sum = 0;
                    for (int i = 0; i < kSpan; ++i)
                        sum += FMdct[size_t(m) * kSpan + size_t(i)] * z[i];
                    FLines[size_t(g) * kMp3Lines + size_t(m)] = sum;
                    power += double(sum) * sum;
                }
                FPower[size_t(g)] = power;
            }
            // Against the band's mean over the granules around, so that the sound's own swells and fades count
            // alike on every grid.
            for (int g = 0; g < granules; ++g) {
                const int from = std::max(0, g - kMp3Around), to = std::min(granules, g + kMp3Around + 1);
                double around = 0;
                for (int h = from; h < to; ++h)
                    around += FPower[size_t(h)];
                const double limit = ratio * around / (double(to - from) * kMp3Lines);
                for (int m = 0; m < kMp3Lines; ++m) {
                    const double v = FLines[size_t(g) * kMp3Lines + size_t(m)];
                    zeros += v * v < limit;
                }
            }
        }
        return {zeros, long(granules) * kMp3Lines * FBands};
    }

private:
    static constexpr int kSpan = 2 * kMp3Lines;
    int FLow = 0;
    int FBands = 0;
    std::vector<float> FPrototype, FModulation, FMdct;
    mutable std::vector<float> FLines;
    mutable std::vector<double> FPower;
};

// The share of zero lines on MP3's best grid and on its ordinary ones over the short excerpts, each grid as an
// offset from the start of the file, and the best few grids.
TGridShare Mp3GridShare(const TMp3Bank& bank, const std::vector<std::vector<float>>& excerpts,
                        const std::vector<long>& starts)
{
    TGridShare result;
    std::vector<double> share(kMp3Granule, 0.0), own(kMp3Granule);
    std::vector<int> bestOffsets;
    std::vector<float> sub;
    int used = 0;
    for (size_t e = 0; e < excerpts.size(); ++e) {
        if (int(excerpts[e].size()) < kMp3Taps + kMp3Granule * 3)
            continue;
        ++used;
        for (int phase = 0; phase < kMp3Bands; ++phase) {
            const int count = bank.Subbands(excerpts[e], phase, sub);
            for (int first = 0; first < kMp3Lines; ++first) {
                const auto [zeros, lines] = bank.Zeros(sub, count, first);
                const long offset = phase + long(kMp3Bands) * first;
                own[size_t((starts[e] + offset) % kMp3Granule)] = double(zeros) / double(std::max(1L, lines));
            }
        }
        for (int o = 0; o < kMp3Granule; ++o)
            share[size_t(o)] += own[size_t(o)];
        bestOffsets.push_back(int(std::max_element(own.begin(), own.end()) - own.begin()));
    }
    if (used == 0)
        return result;
    for (double& v : share)
        v /= used;
    result.Candidates = BestGrids(share, kMp3Candidates);
    std::vector<double> sorted = share;
    std::sort(sorted.begin(), sorted.end());
    result.Best = sorted.back();
    result.Ordinary = sorted[sorted.size() * 9 / 10];
    const int bestOffset = result.Candidates.front();
    for (int usual : kMp3UsualGrids) {
        if (std::find(result.Candidates.begin(), result.Candidates.end(), usual) == result.Candidates.end())
            result.Candidates.push_back(usual);
    }
    int agreeing = 0;
    for (int offset : bestOffsets) {
        const int apart = std::abs(offset - bestOffset);
        agreeing += std::min(apart, kMp3Granule - apart) <= 1;
    }
    result.Agreed = used >= 3 && agreeing >= std::max(3, used - 1);
    return result;
}

// Each candidate grid again on the long excerpts, against grids of the same excerpts shifted by whole band
// samples: the excess of zero lines in standard deviations of chance, and its ratio, for the best candidate.

TGridCheck Mp3CheckGrids(const TMp3Bank& bank, const std::vector<std::vector<float>>& excerpts,
                         const std::vector<long>& starts, const std::vector<int>& candidates)
{
    TGridCheck best;
    std::vector<float> sub;
    for (int candidate : candidates) {
        long zeros = 0, lines = 0, otherZeros = 0, otherLines = 0;
        for (size_t e = 0; e < excerpts.size(); ++e) {
            if (int(excerpts[e].size()) < kMp3Taps + kMp3Granule * 4)
                continue;
            const long offset = ((candidate - starts[e]) % kMp3Granule + kMp3Granule) % kMp3Granule;
            const int count = bank.Subbands(excerpts[e], int(offset % kMp3Bands), sub);
            const int first = int(offset / kMp3Bands);
            const auto [z, n] = bank.Zeros(sub, count, first);
            zeros += z;
            lines += n;
            for (int shift = 3; shift < kMp3Lines; shift += 4) {
                const auto [oz, on] = bank.Zeros(sub, count, first + shift);
                otherZeros += oz;
                otherLines += on;
            }
        }
        if (lines == 0 || otherLines == 0)
            continue;
        // At least one zero line by chance, so that a clean tone is no excess over nothing.
        const double expected = std::max(1.0, double(lines) * double(otherZeros) / double(otherLines));
        TGridCheck c;
        c.Sigma = (double(zeros) - expected) / std::sqrt(expected);
        c.Ratio = double(zeros) / expected;
        if (c.Sigma > best.Sigma)
            best = c;
    }
    return best;
}

// The codec whose frame grid the excerpts show, or empty.
// Excerpts taken at 44.1 kHz (each from its Start in the file) at 48 kHz, from a multiple of Frame on the
// 48 kHz time line, so that a codec that runs only at 48 kHz shows its grid again. A Kaiser-windowed sinc:
// a smooth filter leaves zeroed coefficients zero.
std::vector<std::vector<float>> To48k(const std::vector<std::vector<float>>& excerpts, const std::vector<long>& starts,
                                      int frame)
{
    constexpr double ratio = 44100.0 / 48000.0;
    constexpr double cutoff = 0.95;   // of the 44.1 kHz Nyquist frequency
    // 147 input samples per 160 output ones: 160 fractional positions, each with its own taps.
    constexpr int phases = 160;
    const double beta = 9;
    const double norm = BesselI0(beta);
    std::vector<double> taps(size_t(phases) * 2 * kResampleTaps);
    for (int p = 0; p < phases; ++p) {
        const double fraction = double(p) / phases;
        for (int i = 0; i < 2 * kResampleTaps; ++i) {
            const double t = fraction + kResampleTaps - 1 - i;
            const double u = t / kResampleTaps;
            const double window = u * u < 1 ? BesselI0(beta * std::sqrt(1 - u * u)) / norm : 0;
            const double sinc = t == 0 ? 1 : std::sin(M_PI * cutoff * t) / (M_PI * cutoff * t);
            taps[size_t(p) * 2 * kResampleTaps + size_t(i)] = cutoff * sinc * window;
        }
    }
    std::vector<std::vector<float>> out(excerpts.size());
    for (size_t j = 0; j < excerpts.size(); ++j) {
        const std::vector<float>& x = excerpts[j];
        if (x.empty())
            continue;
        // The first 48 kHz sample on the grid whose taps all lie inside the excerpt.
        const double firstIn = double(starts[j] + kResampleTaps);
        const long origin = long(std::ceil(firstIn / ratio / frame)) * frame;
        for (long m = origin;; ++m) {
            const long scaled = m * 147;
            const long centre = scaled / 160 - starts[j];   // the input sample at or before it
            if (centre + kResampleTaps >= long(x.size()))
                break;
            const double* h = taps.data() + size_t(scaled % 160) * 2 * kResampleTaps;
            const float* in = x.data() + (centre - kResampleTaps + 1);
            double sum = 0;
            for (int i = 0; i < 2 * kResampleTaps; ++i)
                sum += double(in[i]) * h[i];
            out[j].push_back(float(sum));
        }
    }
    return out;
}

std::string GridCodec(const std::vector<std::vector<float>>& excerpts, const std::vector<long>& starts,
                      const std::vector<std::vector<float>>& longExcerpts, const std::vector<long>& longStarts,
                      int rate, double noise, double highHz, double& share, bool& agreed)
{
    share = 0;
    agreed = false;
    // The candidates of every codec whose short excerpts say nothing sure, looked at again on the long ones.
    struct TUnsure {
        const TGridCodec* Codec;
        std::unique_ptr<TGridTransform> Transform;
        std::vector<int> Candidates;
    };
    std::vector<TUnsure> unsure;
    int lagOwn = 0, lag48k = 0;
    const TGridCodec* sure = nullptr;
    double sureContrast = 0;
    for (const TGridCodec& codec : kGridCodecs) {
        std::vector<std::pair<double, double>> bands{{kGridLowHz, std::min(highHz, kGridHighHz)}};
        if (codec.Bass)
            bands.emplace_back(kGridBassHz[0], std::min(highHz, kGridBassHz[1]));
        const bool resampled = codec.OnlyRate == 48000 && rate == 44100;
        if (!resampled && codec.OnlyRate != 0 && codec.OnlyRate != rate)
            continue;
        auto transform = std::make_unique<TGridTransform>(codec, resampled ? codec.OnlyRate : rate, noise, bands);
        if (!transform->Usable())
            continue;
        // The sound's period, on each time line once.
        int& lag = resampled ? lag48k : lagOwn;
        const std::vector<std::vector<float>> resampledExcerpts = resampled ? To48k(excerpts, starts, codec.Frame)
                                                                            : std::vector<std::vector<float>>();
        const std::vector<std::vector<float>>& used = resampled ? resampledExcerpts : excerpts;
        if (lag == 0)
            lag = RepeatLag(used, std::min(codec.Frame / 2, kRepeatMaxLag));
        const std::vector<TGridShare> found = GridShares(codec, *transform, used, lag);
        std::vector<int> candidates;
        for (const TGridShare& g : found) {
            if (((g.Best >= kGridMinShare && g.Best >= kGridContrast * g.Ordinary + 0.005) ||
                 (g.Agreed && g.Best >= kGridAgreedContrast * g.Ordinary + 0.002)) &&
                g.Best >= kGridLongRatio * g.Periodic) {
                // Codecs on one hop show each other's zeros a little: the window that brings back the most
                // against its ordinary grids is the codec's own.
                const double contrast = g.Best / std::max(g.Ordinary, 1e-4);
                if (!sure || contrast > sureContrast) {
                    sure = &codec;
                    sureContrast = contrast;
                    share = g.Best;
                    agreed = g.Agreed;
                }
            }
            for (int c : g.Candidates) {
                if (std::find(candidates.begin(), candidates.end(), c) == candidates.end())
                    candidates.push_back(c);
            }
        }
        if (sure)
            continue;
        // A drifting grid is followed over all its places, which costs: its best grid and the usual one do.
        if (codec.Drift > 0 && candidates.size() > 1)
            candidates.resize(1);
        if (codec.UsualGrid >= 0 &&
            std::find(candidates.begin(), candidates.end(), codec.UsualGrid) == candidates.end())
            candidates.push_back(codec.UsualGrid);
        unsure.push_back({&codec, std::move(transform), candidates});
    }
    if (sure)
        return sure->Codec;
    // The codec whose grid stands out most; the others' windows on the same hop show a little of it too.
    const TGridCodec* best = nullptr;
    TGridCheck bestCheck;
    std::vector<std::vector<float>> changes = longExcerpts;
    for (std::vector<float>& x : changes) {
        for (size_t i = x.size(); i-- > 1;)
            x[i] -= x[i - 1];
    }
    double likeness = 0;
    RepeatLag(changes, kRepeatMaxLag, &likeness);
    if (likeness >= kRepeatLikeness)
        unsure.clear();
    for (TUnsure& u : unsure) {
        const bool resampled = u.Codec->OnlyRate == 48000 && rate == 44100;
        const TGridCheck c = resampled
                                 ? GridCheck(*u.Codec, *u.Transform, To48k(longExcerpts, longStarts, u.Codec->Frame),
                                             std::vector<long>(longExcerpts.size(), 0), u.Candidates)
                                 : GridCheck(*u.Codec, *u.Transform, longExcerpts, longStarts, u.Candidates);
        if (c.Sigma >= kGridLongSigma && c.Sigma > bestCheck.Sigma) {
            best = u.Codec;
            bestCheck = c;
        }
    }
    if (best) {
        share = bestCheck.Share;
        agreed = true;
        return best->Codec;
    }
    if (rate == 32000 || rate == 44100 || rate == 48000) {
        const TMp3Bank bank(rate, highHz);
        if (bank.Usable()) {
            const TGridShare g = Mp3GridShare(bank, excerpts, starts);
            const TGridCheck c = Mp3CheckGrids(bank, longExcerpts, longStarts, g.Candidates);
            if ((g.Best >= kMp3MinShare && g.Best >= kMp3Contrast * g.Ordinary) ||
                (g.Agreed && g.Best >= kMp3AgreedContrast * g.Ordinary) ||
                (c.Sigma >= kMp3LongSigma && c.Ratio >= kMp3LongRatio)) {
                // Noise-like sound leaves a few lines that low on every grid; what the grid adds is the evidence.
                share = g.Best - g.Ordinary;
                agreed = g.Agreed || c.Sigma >= kMp3LongSigma;
                return "MP3";
            }
        }
    }
    agreed = false;
    return {};
}

// Where the encoders of the test bench cut a broadband source, per sample rate and channel count: LAME 3.100,
// ffmpeg's AAC, oggenc (libvorbis 1.3) and opusenc (libopus 1.3), measured with FindEdge.
struct TCutRow {
    int Rate;       // 44100 or 48000
    int Channels;   // 1 or 2
    const char* Codec;
    const char* Setting;
    int Kbps;   // MP3 constant bit rate; 0 for the others
    double CutHz;
};

constexpr TCutRow kCuts[] = {
    {44100, 2, "MP3", "MP3 96 кбит/с", 96, 15094},
    {44100, 2, "MP3", "MP3 112 кбит/с", 112, 15719},
    {44100, 2, "MP3", "MP3 128 кбит/с или VBR -V5", 128, 17097},
    {44100, 2, "MP3", "MP3 160 кбит/с или VBR -V4", 160, 17786},
    {44100, 2, "MP3", "MP3 192 кбит/с или VBR -V2", 192, 19165},
    {44100, 2, "MP3", "MP3 224-256 кбит/с", 256, 19854},
    {44100, 2, "MP3", "MP3 320 кбит/с", 320, 20327},
    {44100, 2, "AAC", "AAC 96 кбит/с", 0, 16193},
    {44100, 2, "AAC", "AAC 128 кбит/с", 0, 17571},
    {44100, 2, "AAC", "AAC 192 кбит/с", 0, 19638},
    {44100, 2, "Vorbis", "Vorbis q3", 0, 17614},
    {44100, 2, "Vorbis", "Vorbis q4", 0, 19337},
    {44100, 2, "Vorbis", "Vorbis q5", 0, 20413},
    {44100, 2, "Opus", "Opus", 0, 20327},
    {44100, 1, "MP3", "MP3 от 96 кбит/с", 96, 20327},
    {44100, 1, "MP3", "MP3 VBR -V2", 0, 19165},
    {44100, 1, "MP3", "MP3 VBR -V4", 0, 17786},
    {44100, 1, "MP3", "MP3 VBR -V5", 0, 17054},
    {44100, 1, "AAC", "AAC 96 кбит/с", 0, 19638},
    {44100, 1, "Vorbis", "Vorbis q3", 0, 17614},
    {44100, 1, "Vorbis", "Vorbis q4", 0, 19638},
    {44100, 1, "Vorbis", "Vorbis q5", 0, 20715},
    {44100, 1, "Opus", "Opus", 0, 20327},
    {48000, 2, "MP3", "MP3 96 кбит/с", 96, 15094},
    {48000, 2, "MP3", "MP3 112 кбит/с", 112, 15719},
    {48000, 2, "MP3", "MP3 128 кбит/с или VBR -V5", 128, 17109},
    {48000, 2, "MP3", "MP3 160 кбит/с или VBR -V4", 160, 17859},
    {48000, 2, "MP3", "MP3 VBR -V2", 0, 18609},
    {48000, 2, "MP3", "MP3 192 кбит/с", 192, 19359},
    {48000, 2, "MP3", "MP3 224-256 кбит/с", 256, 20109},
    {48000, 2, "MP3", "MP3 320 кбит/с", 320, 20531},
    {48000, 2, "AAC", "AAC 96 кбит/с", 0, 16125},
    {48000, 2, "AAC", "AAC 128 кбит/с", 0, 17625},
    {48000, 2, "AAC", "AAC 192 кбит/с", 0, 19875},
    {48000, 2, "Vorbis", "Vorbis q3", 0, 17625},
    {48000, 2, "Vorbis", "Vorbis q4", 0, 19500},
    {48000, 2, "Vorbis", "Vorbis q5", 0, 20391},
    {48000, 2, "Opus", "Opus", 0, 20420},
    {48000, 1, "MP3", "MP3 от 96 кбит/с", 96, 20500},
    {48000, 1, "MP3", "MP3 VBR -V2", 0, 18609},
    {48000, 1, "MP3", "MP3 VBR -V4", 0, 17859},
    {48000, 1, "MP3", "MP3 VBR -V5", 0, 17062},
    {48000, 1, "AAC", "AAC 96 кбит/с", 0, 19875},
    {48000, 1, "Vorbis", "Vorbis q3", 0, 17625},
    {48000, 1, "Vorbis", "Vorbis q4", 0, 19875},
    {48000, 1, "Vorbis", "Vorbis q5", 0, 20391},
    {48000, 1, "Opus", "Opus", 0, 20391},
};
constexpr double kCutMatchHz = 250;

// The encoder settings whose low-pass lies at Hz for this rate and channel count; Codec is set when they are
// all of one encoder.
void MatchSettings(double hz, int sampleRate, int channels, TAnalysis& r, const std::string& only = {})
{
    const int rate = sampleRate >= 46000 ? 48000 : 44100;
    const int layout = channels == 1 ? 1 : 2;
    r.Settings.clear();
    r.Codec.clear();
    r.BitrateKbps = 0;
    bool oneCodec = true;
    for (const TCutRow& row : kCuts) {
        if (row.Rate != rate || row.Channels != layout || std::fabs(row.CutHz - hz) > kCutMatchHz ||
            (!only.empty() && only != row.Codec))
            continue;
        if (!r.Settings.empty()) {
            r.Settings += ", ";
            oneCodec = oneCodec && r.Codec == row.Codec;
        } else {
            r.Codec = row.Codec;
        }
        r.Settings += row.Setting;
        if (row.Kbps > 0 && r.BitrateKbps == 0)
            r.BitrateKbps = row.Kbps;
    }
    if (!oneCodec)
        r.Codec.clear();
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

std::string Clock(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

int Percent(double p) { return int(std::lround(std::clamp(p, 50.0, 99.0))); }

enum class TSegmentClass { LossyEdge, Ambiguous, Narrow, Full, Low };

// "срез около 17 кГц, как у MP3 128 кбит/с"
std::string CutText(double hz, const TAnalysis& r)
{
    return "срез около " + Khz(hz) + " кГц" + (r.Settings.empty() ? std::string() : ", как у " + r.Settings);
}

}   // namespace

void Judge(const std::vector<TSegmentEdge>& edges, int silentSegments, int sampleRate, TAnalysis& r)
{
    Judge(edges, silentSegments, sampleRate, 2, r);
}

void Judge(const std::vector<TSegmentEdge>& edges, int silentSegments, int sampleRate, int channels, TAnalysis& r)
{
    const double nyquist = sampleRate / 2.0;
    r.Segments = int(edges.size()) + silentSegments;
    r.UsedSegments = int(edges.size());
    r.Kind = TSourceKind::Unknown;
    r.Probability = 0;
    r.BitrateKbps = 0;
    r.Codec.clear();
    r.Settings.clear();
    r.LossyRanges.clear();
    if (edges.empty()) {
        r.Verdict = "Нельзя определить (тишина или слишком тихий сигнал)";
        return;
    }
    // Content reaching past every encoder's low-pass is what a lossless verdict rests on.
    const double contentLine = std::min(0.93 * nyquist, kAmbiguousHighHz);
    std::vector<double> cutoffs, depths, aboves, contents, lossyCuts;
    std::vector<TSegmentClass> classes;
    int counts[5] = {};
    for (const TSegmentEdge& e : edges) {
        cutoffs.push_back(e.CutoffHz);
        const double content = e.ContentHz >= 0 ? e.ContentHz : (e.DepthDb > 0 ? e.CutoffHz : nyquist);
        contents.push_back(content);
        TSegmentClass kind = content >= contentLine ? TSegmentClass::Full : TSegmentClass::Low;
        if (e.DepthDb > 0) {
            depths.push_back(e.DepthDb);
            aboves.push_back(e.AboveDb);
            if (e.CutoffHz < kNarrowBandHz)
                kind = TSegmentClass::Narrow;
            else if (e.CutoffHz < kAmbiguousLowHz)
                kind = TSegmentClass::LossyEdge;
            else if (e.CutoffHz <= kAmbiguousHighHz)
                kind = TSegmentClass::Ambiguous;
        }
        if (kind == TSegmentClass::LossyEdge)
            lossyCuts.push_back(e.CutoffHz);
        classes.push_back(kind);
        ++counts[int(kind)];
    }
    const double used = double(edges.size());
    const auto share = [&](TSegmentClass c) { return counts[int(c)] / used; };
    r.CutoffHz = Median(cutoffs);
    std::vector<double> distance;
    int steady = 0;
    const double tolerance = std::max(300.0, 0.03 * r.CutoffHz);
    for (double c : cutoffs) {
        distance.push_back(std::fabs(c - r.CutoffHz));
        steady += std::fabs(c - r.CutoffHz) <= tolerance;
    }
    r.SpreadHz = Median(distance);
    r.SteadyShare = double(steady) / used;
    r.FullBandShare = double(used - double(depths.size())) / used;
    r.DepthDb = Median(depths);
    r.AboveDb = Median(aboves);
    r.ContentHz = Median(contents);

    if (!r.GridCodec.empty()) {
        // The codec's own frame grid names it; a low-pass, when there is one, tells the setting.
        const std::string codec = r.GridCodec;
        std::string detail;
        if (share(TSegmentClass::LossyEdge) + share(TSegmentClass::Ambiguous) >= 0.5) {
            MatchSettings(r.CutoffHz, sampleRate, channels, r, codec);
            detail = CutText(r.CutoffHz, r) + "; ";
        }
        r.Codec = codec;
        r.Kind = TSourceKind::Lossy;
        // Every excerpt finding the same grid on its own happens by chance about once in 10^5 files.
        r.Probability = Percent(std::max(r.GridAgreed ? 95.0 : 0.0, 50 + 49 * std::min(1.0, r.GridShare / 0.05)));
        r.Verdict = "Похоже на " + codec + " (" + detail + "коэффициенты обнулены по кадрам кодера), вероятность " +
                    std::to_string(r.Probability) + "%";
        return;
    }
    // Below the CD rate a spectrum reaching the top proves nothing: lossy encoders themselves resample so.
    if (sampleRate < 32000 || (sampleRate < 44100 && share(TSegmentClass::LossyEdge) < 0.5)) {
        r.Verdict = "Нельзя определить (частота дискретизации " + std::to_string(sampleRate) + " Гц)";
        return;
    }
    if (share(TSegmentClass::LossyEdge) >= 0.5) {
        const double cut = Median(lossyCuts);
        int near = 0;
        for (double c : lossyCuts)
            near += std::fabs(c - cut) <= tolerance;
        const double steadyShare = near / used;
        if (steadyShare < 0.5) {
            r.Verdict = "Нельзя определить (нет устойчивого среза спектра)";
            return;
        }
        r.CutoffHz = cut;
        r.SteadyShare = steadyShare;
        r.Kind = TSourceKind::Lossy;
        MatchSettings(cut, sampleRate, channels, r);
        // Steadier and deeper edges are surer signs of an encoder's low-pass.
        r.Probability = Percent(50 + 49 * steadyShare * std::min(1.0, (r.DepthDb - 20) / 30));
        r.Verdict = "Похоже на " + (r.Codec.empty() ? std::string("сжатие с потерями") : r.Codec) + " (" +
                    CutText(cut, r) + "), вероятность " + std::to_string(r.Probability) + "%";
        return;
    }

    // A stretch of segments in a row with one steady, deep edge is a lossy part (a track of an image, a
    // patched-in take) even when the rest is lossless.
    std::vector<double> runCuts;
    double runStart = 0, runEnd = 0, runHz = 0, runSeconds = 0;
    std::vector<double> reported;
    const auto closeRun = [&] {
        if (!runCuts.empty() && runEnd - runStart >= kMinRunSeconds) {
            r.LossyRanges.emplace_back(runStart, runEnd);
            runSeconds += runEnd - runStart;
            reported.insert(reported.end(), runCuts.begin(), runCuts.end());
        }
        runCuts.clear();
    };
    for (size_t i = 0; i < edges.size(); ++i) {
        const TSegmentEdge& e = edges[i];
        const double start = e.StartSeconds >= 0 ? e.StartSeconds : double(i) * kSegmentSeconds;
        const double end = e.EndSeconds >= 0 ? e.EndSeconds : start + kSegmentSeconds;
        const bool lossy = classes[i] == TSegmentClass::LossyEdge && e.DepthDb >= 40;
        if (!lossy || (!runCuts.empty() && (std::fabs(e.CutoffHz - runHz) > tolerance || start > runEnd + 0.01))) {
            closeRun();
        }
        if (!lossy)
            continue;
        if (runCuts.empty()) {
            runStart = start;
            runHz = e.CutoffHz;
        }
        runCuts.push_back(e.CutoffHz);
        runEnd = end;
    }
    closeRun();
    if (!r.LossyRanges.empty()) {
        const double cut = Median(reported);
        r.CutoffHz = cut;
        r.Kind = TSourceKind::Lossy;
        MatchSettings(cut, sampleRate, channels, r);
        std::string ranges;
        for (const auto& [from, to] : r.LossyRanges)
            ranges += (ranges.empty() ? "" : ", ") + Clock(from) + "–" + Clock(to);
        r.Probability = Percent(50 + 40 * std::min(1.0, runSeconds / 10));
        r.Verdict = "Похоже на " + (r.Codec.empty() ? std::string("сжатие с потерями") : r.Codec) +
                    " в части записи: " + ranges + " (" + CutText(cut, r) + "), вероятность " +
                    std::to_string(r.Probability) + "%";
        return;
    }
    if (share(TSegmentClass::Narrow) >= 0.5) {
        r.Verdict = "Нельзя определить (узкополосный сигнал, срез около " + Khz(r.CutoffHz) + " кГц)";
        return;
    }
    if (share(TSegmentClass::Ambiguous) >= 0.5) {
        MatchSettings(r.CutoffHz, sampleRate, channels, r);
        r.Verdict = "Нельзя определить (срез около " + Khz(r.CutoffHz) + " кГц: так режут и кодеры" +
                    (r.Settings.empty() ? std::string() : " (" + r.Settings + ")") + ", и фильтр мастеринга)";
        r.Codec.clear();
        r.BitrateKbps = 0;
        return;
    }
    if (share(TSegmentClass::Full) >= 0.5) {
        r.Kind = TSourceKind::Lossless;
        // Reaching the top rules out a low-pass, not an encoder that keeps the whole band, so the cut-off alone
        // never makes it sure.
        r.Probability = Percent(50 + 35 * share(TSegmentClass::Full));
        r.Verdict = "Похоже на CD (без потерь), вероятность " + std::to_string(r.Probability) + "%";
        return;
    }
    if (share(TSegmentClass::Low) >= 0.5) {
        r.Verdict = "Нельзя определить (выше " + Khz(r.ContentHz) + " кГц нет сигнала, только шум: судить не по чему)";
        return;
    }
    r.Verdict = "Нельзя определить (нет устойчивого среза спектра)";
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
    double windowPower = 0;
    for (int i = 0; i < n; ++i) {
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
        windowPower += double(window[size_t(i)]) * window[size_t(i)];
    }
    // The rounding noise of the stored format in the mono mix, per bin: what "no signal" looks like.
    const int bits = reader.Bits();
    const double step = bits > 0 ? std::ldexp(1.0, 1 - std::min(bits, 32)) : 0;
    const double floorDb = bits > 0 ? 10 * std::log10(step * step / 12 / std::max(1, reader.Channels())) : -150.0;

    const int framesPerSegment = std::max(1, int(std::lround(kSegmentSeconds * rate / hop)));
    std::vector<double> power(size_t(bins), 0.0);
    int frames = 0;
    double squares = 0;
    long samples = 0;
    std::vector<TSegmentEdge> edges;
    int silent = 0;
    long segmentStart = 0;   // first sample of the open segment
    long consumed = 0;       // samples moved past so far
    const double binHz = double(rate) / n;
    auto closeSegment = [&] {
        const double dbfs = 10 * std::log10(squares / double(std::max(1L, samples)) + 1e-30);
        if (dbfs < kSilentDbfs) {
            ++silent;
        } else {
            const double scale = 1 / (double(std::max(1, frames)) * windowPower);
            for (double& p : power)
                p *= scale;
            TSegmentEdge edge = FindEdge(power, binHz, rate / 2.0, floorDb);
            edge.StartSeconds = double(segmentStart) / rate;
            edge.EndSeconds = double(consumed) / rate;
            edges.push_back(edge);
        }
        segmentStart = consumed;
        std::fill(power.begin(), power.end(), 0.0);
        frames = 0;
        squares = 0;
        samples = 0;
    };

    // Short excerpts kept for the frame-grid test, spread over the file on one grid.
    std::vector<std::vector<float>> excerpts(kGridExcerpts);
    std::vector<long> excerptStart(kGridExcerpts);
    for (int j = 0; j < kGridExcerpts; ++j)
        excerptStart[size_t(j)] = long(reader.Frames()) * (j + 1) / (kGridExcerpts + 1) / kGridAlign * kGridAlign;
    // In a short file two excerpts may fall on one place; the same sound twice would agree with itself.
    for (int j = 1; j < kGridExcerpts; ++j) {
        if (excerptStart[size_t(j)] == excerptStart[size_t(j) - 1])
            excerptStart[size_t(j) - 1] = -kGridExcerptLength;
    }
    // Longer ones, apart from each other, where MP3's best grids are looked at again.
    std::vector<std::vector<float>> longExcerpts(kMp3LongExcerpts);
    std::vector<long> longStart(kMp3LongExcerpts);
    long longEnd = 0;
    for (int j = 0; j < kMp3LongExcerpts; ++j) {
        const long from =
            std::max(0L, long(reader.Frames()) * (2 * j + 1) / (2L * kMp3LongExcerpts) - kMp3LongLength / 2);
        longStart[size_t(j)] = from >= longEnd ? from : -kMp3LongLength;
        if (from >= longEnd)
            longEnd = from + kMp3LongLength;
    }
    std::vector<float> pending;
    size_t start = 0;   // first unread sample of Pending
    const size_t block = size_t(1) << 16;
    for (;;) {
        // Keep the unread tail, then append the next block.
        pending.erase(pending.begin(), pending.begin() + long(start));
        start = 0;
        const size_t before = pending.size();
        const size_t got = reader.Read(pending, block);
        const long first = consumed + long(before);   // where the new samples begin in the file
        const auto keep = [&](std::vector<std::vector<float>>& parts, const std::vector<long>& starts, long length) {
            for (size_t j = 0; j < parts.size(); ++j) {
                std::vector<float>& part = parts[j];
                const long from = std::max(first, starts[j] + long(part.size()));
                const long to = std::min(first + long(got), starts[j] + length);
                if (from < to && from == starts[j] + long(part.size()))
                    part.insert(part.end(), pending.begin() + (from - consumed), pending.begin() + (to - consumed));
            }
        };
        keep(excerpts, excerptStart, kGridExcerptLength);
        keep(longExcerpts, longStart, kMp3LongLength);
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
            consumed += hop;
            if (++frames == framesPerSegment)
                closeSegment();
        }
        if (got == 0)
            break;
    }
    if (frames * 2 >= framesPerSegment || (edges.empty() && silent == 0 && frames > 0))
        closeSegment();
    fftwf_destroy_plan(plan);
    if (!reader.Error().empty()) {
        error = reader.Error();
        return false;
    }
    result.Seconds = double(reader.Frames()) / rate;
    // Quiet excerpts have small coefficients on every grid and prove nothing.
    for (auto* parts : {&excerpts, &longExcerpts}) {
        for (std::vector<float>& excerpt : *parts) {
            double sum = 0;
            for (float v : excerpt)
                sum += double(v) * v;
            if (excerpt.empty() || 10 * std::log10(sum / double(excerpt.size()) + 1e-30) < -50)
                excerpt.clear();
        }
    }
    std::vector<double> cuts;
    cuts.reserve(edges.size());
    for (const TSegmentEdge& e : edges)
        cuts.push_back(e.CutoffHz);
    const int gridBits = bits > 0 ? std::min(bits, 24) : 24;
    const double gridStep = std::ldexp(1.0, 1 - gridBits);
    result.GridCodec = GridCodec(excerpts, excerptStart, longExcerpts, longStart, rate,
                                 gridStep * gridStep / 12 / std::max(1, reader.Channels()), Median(cuts) - 500,
                                 result.GridShare, result.GridAgreed);
    Judge(edges, silent, rate, reader.Channels(), result);
    return true;
}
