#include "ui/EditorState.h"

#include "formats/id3v1/ID3v1.h"
#include "metadata/CueSongs.h"
#include "metadata/SongIO.h"
#include "patterns/PatternEngine.h"
#include "platform/FileSync.h"
#include "platform/FileUtils.h"

#include <cmath>

QString TSong::*EditorFieldMember(TEditorField field)
{
    switch (field) {
    case efNumber: return &TSong::Track;
    case efTitle: return &TSong::Title;
    case efArtist: return &TSong::Artist;
    case efAlbum: return &TSong::Album;
    case efYear: return &TSong::Year;
    case efGenre: return &TSong::Genre;
    case efComment: return &TSong::Comment;
    case efComposer: return &TSong::Composer;
    case efCopyright: return &TSong::Copyright;
    case efURL: return &TSong::URL;
    case efEncoder: return &TSong::Encoder;
    case efLyrics: return &TSong::Lyrics;
    case efCount: break;
    }
    return nullptr;
}

int EditorFieldColumn(TEditorField field)
{
    switch (field) {
    case efNumber: return 1;
    case efTitle: return 2;
    case efArtist: return 3;
    case efAlbum: return 4;
    case efYear: return 5;
    case efGenre: return 6;
    default: return 0;
    }
}

QString EditorFieldToken(TEditorField field)
{
    switch (field) {
    case efNumber: return QStringLiteral("<track>");
    case efTitle: return QStringLiteral("<title>");
    case efArtist: return QStringLiteral("<artist>");
    case efAlbum: return QStringLiteral("<album>");
    case efYear: return QStringLiteral("<year>");
    case efGenre: return QStringLiteral("<genre>");
    case efComment: return QStringLiteral("<comment>");
    case efComposer: return QStringLiteral("<composer>");
    case efCopyright: return QStringLiteral("<copyright>");
    case efURL: return QStringLiteral("<url>");
    case efEncoder: return QStringLiteral("<encoder>");
    case efLyrics: return QStringLiteral("<lyrics>");
    case efCount: break;
    }
    return QString();
}

QStringList StandardGenres()
{
    QStringList names;
    for (int i = 0; i < ID3v1GenreCount(); ++i)
        names << ID3v1GenreName(i);
    // The drop-down spells this one the usual way; the tag list keeps its historical spelling.
    if (names.size() > 67)
        names[67] = QStringLiteral("Psychedelic");
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString FieldValueForSong(const QString& text, const TSong& song, const TSongs& fromWeb, int k)
{
    if (!fromWeb.IsEmpty() && k >= 0 && k < fromWeb.Count() && MaskHasField(text, QStringLiteral("fromweb")))
        return ExpandPattern(text, fromWeb[k]);
    return ExpandPattern(text, song);
}

TSong ApplyEditorValues(const TSong& song, const TEditorValues& values, const TSongs& fromWeb, int k)
{
    TSong copy = song;
    for (int f = 0; f < efCount; ++f) {
        const auto field = TEditorField(f);
        if (!values.Editing[f])
            continue;
        const QString& text = values.Text[f];
        if (IsPatternField(field))
            copy.*EditorFieldMember(field) = FieldValueForSong(text, song, fromWeb, k);
        // Plain text is written as typed, so its placeholder is honoured here rather than expanded.
        else if (text != EditorFieldToken(field))
            copy.*EditorFieldMember(field) = text;
    }
    return copy;
}

TEditorSaveResult SaveEditorSongs(const QVector<int>& selected, TSongs& songs, const TEditorValues& values,
                                  const TSongs& fromWeb, const TEditorWriter& writer, TProgressSink& progress,
                                  bool collectGenres, const std::function<bool(const QString&)>& knownGenre)
{
    TEditorSaveResult result;
    progress.SetMaximum(int(selected.size()));
    ResetPatternCounter();
    int k = 0;
    for (int index : selected) {
        if (index < 0 || index >= songs.Count())
            continue;
        const QString shown = FileNameOnly(songs[index].FileName);
        progress.SetItem(shown);
        if (progress.Stopped()) {
            result.Stopped = true;
            break;
        }
        const TSong copy = ApplyEditorValues(songs[index], values, fromWeb, k);
        AdvancePatternCounter();
        QString reason;
        if (writer(index, copy, &reason)) {
            songs[index] = copy;
            ++result.Written;
            const QString genre = copy.Genre.trimmed();
            if (collectGenres && !genre.isEmpty() && !(knownGenre && knownGenre(genre)) &&
                !result.NewGenres.contains(genre, Qt::CaseInsensitive))
                result.NewGenres << genre;
        } else {
            result.Errors += QStringLiteral("\r\n%1 (%2)").arg(shown, reason);
        }
        ++k;
        progress.SetPosition(k);
    }
    QString syncError;
    if (!SyncChangedFiles(&syncError))
        result.Errors += QStringLiteral("\r\n%1").arg(syncError);
    return result;
}

TEditorWriter FileWriter()
{
    return [](int, const TSong& song, QString* reason) {
        const bool ok = WriteSong(song.FileName, song);
        if (!ok && reason)
            *reason = LastWriteError().isEmpty() ? QStringLiteral("формат не поддерживается") : LastWriteError();
        return ok;
    };
}

TEditorWriter CueTrackWriter()
{
    return [](int index, const TSong& song, QString* reason) {
        const bool ok = WriteCueTrack(index, song);
        if (!ok && reason)
            *reason = LastWriteError();
        return ok;
    };
}

QString InfoValue(const QString& folded, const QString& value)
{
    if (!folded.isEmpty() && folded != value)
        return QStringLiteral("(несколько значений)");
    return value;
}

QString FormatMegabytes(double megabytes)
{
    if (std::fabs(megabytes) >= 10000) {
        // Four significant digits in exponent form: 1.235E+4.
        const int exponent = int(std::floor(std::log10(std::fabs(megabytes))));
        const double mantissa = megabytes / std::pow(10.0, exponent);
        return QString::number(mantissa, 'f', 3) + QStringLiteral("E+") + QString::number(exponent);
    }
    const double rounded = QString::number(megabytes, 'g', 4).toDouble();
    return QString::number(rounded, 'f', 2);
}

QVector<TInfoLine> SongInfoLines(const TSongs& songs, const QVector<int>& selected)
{
    double duration = 0;
    qint64 size = 0;
    QString bitRate, sampleRate, channel, encoder;
    for (int index : selected) {
        if (index < 0 || index >= songs.Count())
            continue;
        const TSongPerformance& p = songs[index].Performance;
        duration += p.Duration;
        size += p.FileSize;
        bitRate = InfoValue(bitRate, p.BitRate + QStringLiteral(" Kbps"));
        sampleRate = InfoValue(sampleRate, p.SampleRate + QStringLiteral(" Гц"));
        channel = InfoValue(channel, p.Channel);
        encoder = InfoValue(encoder, p.Encoder);
    }
    QVector<TInfoLine> lines;
    if (duration != 0) {
        const qint64 seconds = qint64(duration);
        lines.append({QStringLiteral("Длительность"), QString::asprintf("%.2lld:%.2lld мин", seconds / 60, seconds % 60)});
    }
    if (!bitRate.isEmpty() && bitRate != QLatin1String(" Kbps"))
        lines.append({QStringLiteral("Битрейт"), bitRate});
    if (!sampleRate.isEmpty() && sampleRate != QStringLiteral(" Гц"))
        lines.append({QStringLiteral("Частота"), sampleRate});
    if (!channel.isEmpty())
        lines.append({QStringLiteral("Каналы"), channel});
    if (!encoder.isEmpty())
        lines.append({QStringLiteral("Кодер"), encoder});
    if (size != 0)
        lines.append({QStringLiteral("Размер"), FormatMegabytes(double(size) / 1024 / 1024) + QStringLiteral(" Мб")});
    return lines;
}
