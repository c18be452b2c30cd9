// Option texts: the page's builders and the tables that turn the Windows encoders' options into ffmpeg arguments.
#include "audio/ToolOptions.h"

#include <QProcess>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using TTable = std::vector<std::pair<double, int>>;

int Nearest(const TTable& table, double key)
{
    int best = table.front().second;
    double distance = 1e300;
    for (const auto& [k, v] : table) {
        if (std::abs(k - key) < distance) {
            distance = std::abs(k - key);
            best = v;
        }
    }
    return best;
}

// Splits "-b128" into "-b" and "128" where the option takes its value attached; Options lists the names.
struct TTokens {
    QStringList Items;
    qsizetype At = 0;
    bool AtEnd() const { return At >= Items.size(); }
    QString Next() { return AtEnd() ? QString() : Items[At++]; }
};

bool TakeValue(TTokens& tokens, const QString& token, const QString& name, QString& value)
{
    if (token == name) {
        value = tokens.Next();
        return true;
    }
    if (token.startsWith(name) && token.size() > name.size() && !name.startsWith(QLatin1String("--"))) {
        value = token.mid(name.size());
        return true;
    }
    return false;
}

QString Unknown(const QString& codec, const QString& token)
{
    return QStringLiteral("параметр %1 «%2» не поддерживается").arg(codec, token);
}

QString BadValue(const QString& codec, const QString& token, const QString& value)
{
    return QStringLiteral("неверное значение параметра %1 «%2»: «%3»").arg(codec, token, value);
}

QStringList Bitrate(int kbps) { return {QStringLiteral("-b:a"), QStringLiteral("%1k").arg(kbps)}; }

}   // namespace

QStringList SplitOptions(const QString& text) { return QProcess::splitCommand(text); }

int WmaQualityBitrate(int quality)
{
    static const TTable table = {{10, 48}, {25, 64}, {50, 96}, {75, 128}, {90, 192}, {98, 256}, {100, 320}};
    return Nearest(table, quality);
}

int AacTvbrBitrate(int value)
{
    static const TTable table = {{0, 40},   {9, 45},    {18, 55},   {27, 75},   {36, 85},
                                 {45, 100}, {54, 115},  {63, 135},  {73, 150},  {82, 165},
                                 {91, 195}, {100, 225}, {109, 255}, {118, 285}, {127, 320}};
    return Nearest(table, value);
}

int AacQualityBitrate(double quality)
{
    static const TTable table = {{0.0, 32},   {0.15, 64},  {0.25, 80},  {0.35, 110}, {0.45, 150}, {0.5, 170},
                                 {0.55, 190}, {0.65, 225}, {0.75, 265}, {0.85, 305}, {0.95, 350}, {1.0, 400}};
    return Nearest(table, quality);
}

bool WmaFfmpegArguments(const QString& options, QStringList& arguments, QString& error)
{
    TTokens tokens{SplitOptions(options)};
    QString codec = QStringLiteral("std"), mode = QStringLiteral("cbr");
    int bitrate = 128, quality = -1;
    while (!tokens.AtEnd()) {
        const QString token = tokens.Next();
        QString value;
        bool ok = true;
        if (TakeValue(tokens, token, QStringLiteral("-c"), value)) {
            codec = value.toLower();
        } else if (TakeValue(tokens, token, QStringLiteral("-m"), value)) {
            mode = value.toLower();
        } else if (TakeValue(tokens, token, QStringLiteral("-b"), value)) {
            bitrate = value.toInt(&ok);
            // WMAEncode takes bits per second as well as kbit/s.
            if (ok && bitrate >= 1000)
                bitrate /= 1000;
            ok = ok && bitrate > 0;
        } else if (TakeValue(tokens, token, QStringLiteral("-q"), value)) {
            quality = value.toInt(&ok);
            ok = ok && quality >= 0 && quality <= 100;
        } else {
            error = Unknown(QStringLiteral("WMA"), token);
            return false;
        }
        if (!ok) {
            error = BadValue(QStringLiteral("WMA"), token, value);
            return false;
        }
    }
    if (codec == QLatin1String("pro")) {
        error = QStringLiteral("кодек WMA Pro (-c pro) не поддерживается: ffmpeg умеет кодировать только "
                               "стандартный WMA (-c std)");
        return false;
    }
    if (codec == QLatin1String("lsl")) {
        error = QStringLiteral("кодек WMA Lossless (-c lsl) не поддерживается: ffmpeg умеет кодировать только "
                               "стандартный WMA (-c std)");
        return false;
    }
    if (codec != QLatin1String("std")) {
        error = BadValue(QStringLiteral("WMA"), QStringLiteral("-c"), codec);
        return false;
    }
    if (mode.startsWith(QLatin1String("vbr")))
        bitrate = WmaQualityBitrate(quality < 0 ? 50 : quality);
    else if (!mode.startsWith(QLatin1String("cbr")) && !mode.startsWith(QLatin1String("abr"))) {
        error = BadValue(QStringLiteral("WMA"), QStringLiteral("-m"), mode);
        return false;
    }
    arguments = QStringList{QStringLiteral("-c:a"), QStringLiteral("wmav2")} + Bitrate(bitrate);
    return true;
}

bool AacFfmpegArguments(const QString& options, int codec, QStringList& arguments, QString& error)
{
    TTokens tokens{SplitOptions(options)};
    int bitrate = codec == 1 ? AacQualityBitrate(0.5) : AacTvbrBitrate(91);
    QStringList extra;
    const QString he = QStringLiteral("HE-AAC не поддерживается: ffmpeg кодирует только AAC LC");
    while (!tokens.AtEnd()) {
        const QString token = tokens.Next();
        QString value;
        bool ok = true;
        if (codec == 1) {
            if (token == QLatin1String("-q")) {
                value = tokens.Next();
                const double q = value.toDouble(&ok);
                ok = ok && q >= 0 && q <= 1;
                if (ok)
                    bitrate = AacQualityBitrate(q);
            } else if (token == QLatin1String("-br") || token == QLatin1String("-cbr")) {
                value = tokens.Next();
                const int bps = value.toInt(&ok);
                ok = ok && bps >= 8000;
                if (ok)
                    bitrate = bps / 1000;
            } else if (token == QLatin1String("-lc") || token == QLatin1String("-ignorelength")) {
            } else if (token == QLatin1String("-he") || token == QLatin1String("-hev2")) {
                error = he;
                return false;
            } else {
                error = Unknown(QStringLiteral("AAC"), token);
                return false;
            }
        } else if (TakeValue(tokens, token, QStringLiteral("-V"), value) ||
                   TakeValue(tokens, token, QStringLiteral("--tvbr"), value)) {
            const int v = value.toInt(&ok);
            ok = ok && v >= 0 && v <= 127;
            if (ok)
                bitrate = AacTvbrBitrate(v);
        } else if (TakeValue(tokens, token, QStringLiteral("-c"), value) ||
                   TakeValue(tokens, token, QStringLiteral("-a"), value) ||
                   TakeValue(tokens, token, QStringLiteral("--cvbr"), value) ||
                   TakeValue(tokens, token, QStringLiteral("--abr"), value) ||
                   TakeValue(tokens, token, QStringLiteral("--cbr"), value)) {
            bitrate = value.toInt(&ok);
            ok = ok && bitrate >= 8 && bitrate <= 512;
        } else if (TakeValue(tokens, token, QStringLiteral("-q"), value) ||
                   TakeValue(tokens, token, QStringLiteral("--quality"), value)) {
            // The encoder's effort, not the size: nothing to carry over.
            const int q = value.toInt(&ok);
            ok = ok && q >= 0 && q <= 2;
        } else if (TakeValue(tokens, token, QStringLiteral("-r"), value) ||
                   TakeValue(tokens, token, QStringLiteral("--rate"), value)) {
            const int rate = value.toInt(&ok);
            ok = ok && rate >= 8000;
            if (ok)
                extra << QStringLiteral("-ar") << QString::number(rate);
        } else if (token == QLatin1String("--he")) {
            error = he;
            return false;
        } else if (token == QLatin1String("-s") || token == QLatin1String("--silent")) {
        } else {
            error = Unknown(QStringLiteral("AAC"), token);
            return false;
        }
        if (!ok) {
            error = BadValue(QStringLiteral("AAC"), token, value);
            return false;
        }
    }
    arguments = QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")} + Bitrate(bitrate) + extra;
    return true;
}

bool AlacFfmpegArguments(const QString& options, QStringList& arguments, QString& error)
{
    TTokens tokens{SplitOptions(options)};
    QStringList extra;
    while (!tokens.AtEnd()) {
        const QString token = tokens.Next();
        QString value;
        bool ok = true;
        if (TakeValue(tokens, token, QStringLiteral("-b"), value) ||
            TakeValue(tokens, token, QStringLiteral("--bits-per-sample"), value)) {
            const int bits = value.toInt(&ok);
            ok = ok && (bits == 16 || bits == 24 || bits == 32);
            if (ok)
                extra << QStringLiteral("-sample_fmt")
                      << (bits == 16 ? QStringLiteral("s16p") : QStringLiteral("s32p"));
        } else if (TakeValue(tokens, token, QStringLiteral("-r"), value) ||
                   TakeValue(tokens, token, QStringLiteral("--rate"), value)) {
            const int rate = value.toInt(&ok);
            ok = ok && rate >= 8000;
            if (ok)
                extra << QStringLiteral("-ar") << QString::number(rate);
        } else if (token == QLatin1String("--fast")) {
            extra << QStringLiteral("-compression_level") << QStringLiteral("0");
        } else if (token == QLatin1String("-s") || token == QLatin1String("--silent") ||
                   token == QLatin1String("--verbose")) {
        } else {
            error = Unknown(QStringLiteral("ALAC"), token);
            return false;
        }
        if (!ok) {
            error = BadValue(QStringLiteral("ALAC"), token, value);
            return false;
        }
    }
    arguments = QStringList{QStringLiteral("-c:a"), QStringLiteral("alac")} + extra;
    return true;
}

bool ApeCompressCommand(const QString& options, QString& command, QString& error)
{
    const QStringList tokens = SplitOptions(options);
    int level = 2000;
    for (const QString& token : tokens) {
        bool ok = false;
        if (token.startsWith(QLatin1String("-c")))
            level = token.mid(2).toInt(&ok);
        if (ok && level >= 1 && level <= 5)
            level *= 1000;
        if (!ok || level % 1000 != 0 || level < 1000 || level > 5000) {
            error = token.startsWith(QLatin1String("-c"))
                        ? BadValue(QStringLiteral("APE"), QStringLiteral("-c"), token.mid(2))
                        : Unknown(QStringLiteral("APE"), token);
            return false;
        }
    }
    command = QStringLiteral("c%1").arg(level);
    return true;
}

int GuessAacCodec(const QString& options)
{
    const QStringList tokens = SplitOptions(options);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens[i];
        if (t == QLatin1String("-br") || t == QLatin1String("-cbr") || t == QLatin1String("-lc") ||
            t == QLatin1String("-he") || t == QLatin1String("-hev2"))
            return 1;
        if (t == QLatin1String("-q") && i + 1 < tokens.size() && tokens[i + 1].contains(QLatin1Char('.')))
            return 1;
    }
    return 0;
}

QString Mp3OptionsText(bool constant, int bitrate, int vbrQuality, int channels)
{
    static const char* const modes[] = {" -m j", " -m s", " -m m"};
    const QString rate = constant ? QStringLiteral("-b %1").arg(bitrate) : QStringLiteral("-V %1").arg(vbrQuality);
    return rate + QLatin1String(modes[qBound(0, channels, 2)]);
}

QString FlacOptionsText(int level) { return QStringLiteral("-%1").arg(qBound(0, level, 8)); }

QString ApeOptionsText(int mode) { return QStringLiteral("-c") + QString::number((qBound(0, mode, 4) + 1) * 1000); }

QString OggOptionsText(int quality) { return QStringLiteral("-q%1").arg(qBound(0, quality, 10)); }

QString WmaOptionsText(int codec, bool constant, int value)
{
    if (codec == 2)
        return QStringLiteral("-c lsl");
    const QString base = codec == 1 ? QStringLiteral("-c pro") : QStringLiteral("-c std");
    return base + (constant ? QStringLiteral(" -m cbr -b") : QStringLiteral(" -m vbr -q")) + QString::number(value);
}

int AacVbrValue(int position)
{
    const int v = qBound(0, position, 14) * 9;
    return v > 71 ? v + 1 : v;
}

QString AacOptionsText(int codec, bool constant, int bitrate, int vbrPosition, int qualityPosition)
{
    if (codec == 1) {
        const int q = qBound(0, qualityPosition, 10);
        // Always "." as the decimal separator, whatever the locale.
        return QStringLiteral("-q ") + (q == 0    ? QStringLiteral("0")
                                        : q == 10 ? QStringLiteral("1")
                                                  : QStringLiteral("0.%1").arg(q));
    }
    return constant ? QStringLiteral("-c%1").arg(bitrate) : QStringLiteral("-V%1").arg(AacVbrValue(vbrPosition));
}

QString OpusOptionsText(int bitrate) { return QStringLiteral("--bitrate %1").arg(bitrate); }
