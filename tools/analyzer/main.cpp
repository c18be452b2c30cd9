// lyrevane-analyze: tells from the upper edge of a WAV's spectrum whether it was made from a lossy source.
// The verdict is the last line of the output; "--json" prints the figures instead.
#include "SpectrumAnalysis.h"
#include "WavReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

const char* KindName(TSourceKind kind)
{
    switch (kind) {
    case TSourceKind::Lossless: return "lossless";
    case TSourceKind::Lossy: return "lossy";
    case TSourceKind::Unknown: break;
    }
    return "unknown";
}

int Usage()
{
    std::fprintf(stderr, "Использование: lyrevane-analyze [--json] [--start СЕКУНДЫ] [--length СЕКУНДЫ] ФАЙЛ.wav\n");
    return 2;
}

}   // namespace

int main(int argc, char** argv)
{
    bool json = false;
    std::string path;
    double start = 0, length = 0;   // the part judged (a track of an image); length 0 to the end
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lyrevane-analyze %s\n", LYREVANE_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if ((std::strcmp(argv[i], "--start") == 0 || std::strcmp(argv[i], "--length") == 0) && i + 1 < argc) {
            char* end = nullptr;
            const double value = std::strtod(argv[i + 1], &end);
            if (end == argv[i + 1] || *end != '\0' || !(value >= 0) || !std::isfinite(value))
                return Usage();
            (argv[i][2] == 's' ? start : length) = value;
            ++i;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || !path.empty())
            return Usage();
        else
            path = argv[i];
    }
    if (path.empty())
        return Usage();
    TWavReader reader;
    TAnalysis a;
    std::string error;
    const bool part = start > 0 || length > 0;
    if (!reader.Open(path) ||
        (part && !reader.Part(uint64_t(std::llround(start * reader.SampleRate())),
                              uint64_t(std::llround(length * reader.SampleRate())))) ||
        !AnalyseWav(reader, a, error)) {
        if (error.empty())
            error = reader.Error();
        if (json)
            std::printf("{\"File\": %s, \"Error\": %s}\n", JsonString(path).c_str(), JsonString(error).c_str());
        else
            std::printf("Ошибка: %s\n", error.c_str());
        return 1;
    }
    if (json) {
        std::string ranges;
        for (const auto& [from, to] : a.LossyRanges) {
            char range[64];
            std::snprintf(range, sizeof range, "%s[%.1f, %.1f]", ranges.empty() ? "" : ", ", from, to);
            ranges += range;
        }
        std::printf("{\"File\": %s, \"SampleRate\": %d, \"Channels\": %d, \"Seconds\": %.3f, \"Segments\": %d, "
                    "\"UsedSegments\": %d, \"CutoffHz\": %.0f, \"SpreadHz\": %.0f, \"SteadyShare\": %.3f, "
                    "\"FullBandShare\": %.3f, \"EdgeDepthDb\": %.1f, \"EnergyAboveDb\": %.1f, \"Kind\": \"%s\", "
                    "\"Lossless\": %s, \"Probability\": %d, \"BitrateKbps\": %d, \"Codec\": %s, \"Settings\": %s, "
                    "\"ContentHz\": %.0f, \"LossyRanges\": [%s], \"GridCodec\": %s, \"GridShare\": %.3f, "
                    "\"Verdict\": %s}\n",
                    JsonString(path).c_str(), a.SampleRate, a.Channels, a.Seconds, a.Segments, a.UsedSegments,
                    a.CutoffHz, a.SpreadHz, a.SteadyShare, a.FullBandShare, a.DepthDb, a.AboveDb, KindName(a.Kind),
                    a.Kind == TSourceKind::Lossless ? "true" : "false", a.Probability, a.BitrateKbps,
                    JsonString(a.Codec).c_str(), JsonString(a.Settings).c_str(), a.ContentHz, ranges.c_str(),
                    JsonString(a.GridCodec).c_str(), a.GridShare, JsonString(a.Verdict).c_str());
        return 0;
    }
    std::printf("Файл: %s\n", path.c_str());
    std::printf("Частота %d Гц, каналов %d, длительность %.1f с\n", a.SampleRate, a.Channels, a.Seconds);
    std::printf("Сегментов: %d, с сигналом %d\n", a.Segments, a.UsedSegments);
    if (a.UsedSegments > 0) {
        std::printf("Срез: медиана %.0f Гц, разброс %.0f Гц, устойчивых сегментов %.0f%%\n", a.CutoffHz, a.SpreadHz,
                    100 * a.SteadyShare);
        if (a.FullBandShare < 1)
            std::printf("Энергия выше среза: %.1f дБ, глубина среза %.1f дБ\n", a.AboveDb, a.DepthDb);
    }
    std::printf("%s\n", a.Verdict.c_str());
    return 0;
}
