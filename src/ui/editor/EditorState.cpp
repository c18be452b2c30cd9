#include "ui/editor/EditorState.h"

#include "formats/id3v1/ID3v1.h"
#include "metadata/Covers.h"
#include "metadata/CueSongs.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "online/AlbumMatch.h"
#include "patterns/FailureText.h"
#include "patterns/PatternEngine.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/FileEdit.h"
#include "platform/FileSync.h"
#include "platform/FileUtils.h"
#include "platform/StringFileList.h"
#include "platform/UndoJournal.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QStringDecoder>

#include <cmath>
#include <cstring>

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
    case efBand: return &TSong::Band;
    case efDisc: return &TSong::Disc;
    case efLyrics: return &TSong::Lyrics;
    case efCount: break;
    }
    return nullptr;
}

bool IsPatternField(TEditorField field) { return EditorFieldColumn(field) > 0 || field == efBand || field == efDisc; }

// The total shown after a number field's "/", or null.
QString TSong::*EditorFieldTotal(TEditorField field)
{
    return field == efNumber ? &TSong::TrackTotal : field == efDisc ? &TSong::DiscTotal : nullptr;
}

QString EditorFieldValue(const TSong& song, TEditorField field)
{
    QString TSong::*member = EditorFieldMember(field);
    if (QString TSong::*total = EditorFieldTotal(field))
        return JoinNumberAndTotal(song.*member, song.*total);
    return member ? song.*member : QString();
}

void SetEditorFieldValue(TSong& song, TEditorField field, const QString& text)
{
    if (QString TSong::*total = EditorFieldTotal(field)) {
        (song.*total).clear();
        SplitNumberAndTotal(text, song.*EditorFieldMember(field), song.*total);
        return;
    }
    if (QString TSong::*member = EditorFieldMember(field))
        song.*member = text;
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
    case efBand: return QStringLiteral("<albumartist>");
    case efDisc: return QStringLiteral("<disc>");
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
    // What a look-up found beyond the fields it shows in goes along; a field the user edits still wins.
    if (k >= 0 && k < fromWeb.Count())
        for (QString TSong::*member : LookedUpFields())
            copy.*member = fromWeb[k].*member;
    for (int f = 0; f < efCount; ++f) {
        const auto field = TEditorField(f);
        if (!values.Editing[f])
            continue;
        const QString& text = values.Text[f];
        // The placeholder keeps each song's own value, whether or not the patterns know it as a token.
        if (text == EditorFieldToken(field))
            continue;
        SetEditorFieldValue(copy, field, IsPatternField(field) ? FieldValueForSong(text, song, fromWeb, k) : text);
    }
    return copy;
}

TEditorSaveResult SaveEditorSongs(const QVector<int>& selected, TSongs& songs, const TEditorValues& values,
                                  const TSongs& fromWeb, const TEditorWriter& writer, TProgressSink& progress,
                                  bool collectGenres, const std::function<bool(const QString&)>& knownGenre,
                                  const TEditorCoverWriter& coverWriter, const TEditorFieldsWriter& fieldsWriter)
{
    // Tags and covers of every song saved here are taken back together.
    TUndoBatch batch(QStringLiteral("Сохранение тегов"));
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
        const auto fail = [&](const QString& why) {
            result.Errors += QStringLiteral("\r\n%1 (%2)").arg(shown, RussianFailureText(why));
        };
        bool written = false;
        bool failed = false;
        QString reason;
        const TSong copy = values.WriteTags ? ApplyEditorValues(songs[index], values, fromWeb, k) : TSong();
        if (values.WriteTags && !writer(index, copy, &reason)) {
            failed = true;
            fail(reason);
        } else if (values.WriteTags) {
            songs[index] = copy;
            written = true;
            const QString genre = copy.Genre.trimmed();
            if (collectGenres && !genre.isEmpty() && !(knownGenre && knownGenre(genre)) &&
                !result.NewGenres.contains(genre, Qt::CaseInsensitive))
                result.NewGenres << genre;
            if (values.Cover != ccKeep && coverWriter) {
                QString coverReason;
                if (!coverWriter(index, copy, values.Cover, values.Picture, &coverReason))
                    fail(coverReason);
            }
        }
        AdvancePatternCounter();
        // The raw fields go last, so that what the user typed there is what the file keeps.
        const auto failure = values.FieldFailures.constFind(index);
        const TTagFieldEdits edits = values.FieldEdits.value(index);
        if (failed) {
            // The song's own failure says it all.
        } else if (failure != values.FieldFailures.constEnd()) {
            fail(failure.value());
        } else if (!edits.empty()) {
            QString fieldsReason = QStringLiteral("источник не поддерживает запись полей");
            TSong song = songs[index];
            if (fieldsWriter && fieldsWriter(index, song, edits, &fieldsReason)) {
                songs[index] = song;
                written = true;
            } else {
                fail(fieldsReason);
            }
        }
        if (written)
            ++result.Written;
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

TEditorFieldsWriter FileFieldsWriter()
{
    return [](int, TSong& song, const TTagFieldEdits& edits, QString* reason) {
        if (!WriteTagFields(song.FileName, edits)) {
            if (reason)
                *reason = LastWriteError().isEmpty() ? QStringLiteral("поля не записаны") : LastWriteError();
            return false;
        }
        // Raw fields may be ones the record shows too (TITLE, ALBUMARTIST): the song is what the file holds.
        TSong fresh;
        fresh.FileName = song.FileName;
        if (ReadSong(fresh.FileName, fresh)) {
            if (fresh.Track == QLatin1String("0"))
                fresh.Track.clear();
            song = fresh;
        }
        return true;
    };
}

TEditorCoverWriter FileCoverWriter()
{
    return [](int, const TSong& song, TCoverChange change, const TCoverPicture& picture, QString* reason) {
        bool ok = false;
        if (change == ccDelete) {
            ok = DeleteCover(song.FileName);
        } else {
            // The writers take the shared picture; a copy shares the loaded bytes, so they are stored as they are.
            CoverPicture() = picture;
            ok = WriteCover(song.FileName);
        }
        if (!ok && reason) {
            const QString what = change == ccDelete ? QStringLiteral("обложка не удалена")
                                                    : QStringLiteral("обложка не записана");
            *reason = LastWriteError().isEmpty() ? what : what + QStringLiteral(": ") + LastWriteError();
        }
        return ok;
    };
}

QString CoverCaption(const TCoverPicture& picture)
{
    if (picture.IsEmpty())
        return QStringLiteral("Нет обложки");
    return QStringLiteral("Обложка %1x%2").arg(picture.Width()).arg(picture.Height());
}

TCoverChange CoverChangeFor(bool ticked, const TCoverPicture& picture)
{
    if (!ticked)
        return ccKeep;
    return picture.IsEmpty() ? ccDelete : ccWrite;
}

QStringList FolderPictures(const QString& songFile)
{
    if (songFile.isEmpty())
        return {};
    TStringFileList list;
    list.SetMask(QStringLiteral("*"));
    list.SetDirectory(QFileInfo(songFile).absolutePath());
    QStringList paths;
    for (const QString& name : list.Items())
        if (IsCoverPictureFileName(name))
            paths << QDir(list.Directory()).filePath(name);
    return paths;
}

bool IsCoverPictureFileName(const QString& fileName)
{
    static const QStringList extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                           QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp")};
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

namespace {

// Converted pictures are encoded once; the quality keeps them close to the source.
constexpr int kConvertedQuality = 95;
// Far above any cover; a bigger file is surely no picture for a tag.
constexpr qint64 kMaxPictureFile = 64LL * 1024 * 1024;

}   // namespace

QImage CoverImage(const TCoverPicture& picture)
{
    if (picture.IsEmpty() || picture.Pixels().size() < qsizetype(picture.Width()) * picture.Height() * 3)
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(picture.Pixels().constData()), picture.Width(), picture.Height(),
                  qsizetype(picture.Width()) * 3, QImage::Format_RGB888)
        .copy();
}

bool LoadCoverPictureImage(const QImage& image, TCoverPicture& picture)
{
    if (image.isNull())
        return false;
    QImage rgb(image.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    }
    const int width = rgb.width(), height = rgb.height();
    QByteArray pixels(qsizetype(width) * height * 3, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + qsizetype(y) * width * 3, rgb.constScanLine(y), size_t(width) * 3);
    return picture.LoadFromPixelsAsJpeg(width, height, pixels, kConvertedQuality);
}

bool LoadCoverPictureBytes(const QByteArray& bytes, const QString& name, TCoverPicture& picture, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (bytes.startsWith("\xFF\xD8")) {
        if (picture.LoadFromJpeg(bytes))
            return true;
        return fail(QStringLiteral("Картинка JPEG «%1» повреждена").arg(name));
    }
    // A PNG is kept as it is, like a JPEG: tags hold both.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        if (picture.LoadFromBytes(bytes))
            return true;
        return fail(QStringLiteral("Картинка PNG «%1» повреждена").arg(name));
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    static const QList<QByteArray> converted = {"png", "gif", "bmp", "webp"};
    if (!converted.contains(reader.format()))
        return fail(QStringLiteral("«%1» не картинка JPEG, PNG, GIF, BMP или WebP").arg(name));
    const QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("Картинка «%1» повреждена (%2)").arg(name, reader.errorString()));
    if (!LoadCoverPictureImage(image, picture))
        return fail(QStringLiteral("Картинку «%1» не удалось перевести в JPEG").arg(name));
    return true;
}

bool LoadCoverPictureFile(const QString& path, TCoverPicture& picture, QString* error)
{
    QFile file(path);
    QString why;
    if (!OpenRegularFile(file, &why)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть «%1» (%2)").arg(path, why);
        return false;
    }
    if (file.size() > kMaxPictureFile) {
        if (error)
            *error = QStringLiteral("«%1» слишком велик для обложки").arg(path);
        return false;
    }
    return LoadCoverPictureBytes(file.readAll(), path, picture, error);
}

QString LyricsFromText(const QByteArray& bytes)
{
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = AnsiToUnicode(bytes);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

QByteArray LyricsToText(const QString& lyrics)
{
    if (lyrics.isEmpty())
        return {};
    QString text = lyrics;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text.toUtf8();
}

QString LyricsFileName(const TSong& song, TInterfaceMode mode)
{
    if (mode == imVK) {
        QString name = song.Artist + QStringLiteral(" - ") + song.Title;
        ReplaceNotAdmissible(name, QLatin1Char('_'));
        return name + QStringLiteral(".txt");
    }
    return QFileInfo(song.FileName).completeBaseName() + QStringLiteral(".txt");
}

int SaveLyricsFiles(const QString& folder, const TSongs& songs, const QVector<int>& selected, TInterfaceMode mode,
                    QString* errors)
{
    int written = 0;
    QSet<QString> taken;
    const QDir dir(folder);
    for (int index : selected) {
        if (index < 0 || index >= songs.Count() || songs[index].Lyrics.isEmpty())
            continue;
        const QString name = LyricsFileName(songs[index], mode);
        QString unique = name;
        const QString base = name.chopped(4);
        for (int n = 2; taken.contains(unique.toLower()); ++n)
            unique = QStringLiteral("%1 (%2).txt").arg(base).arg(n);
        taken.insert(unique.toLower());
        QString why;
        if (WriteFileAtomically(dir.filePath(unique), LyricsToText(songs[index].Lyrics), &why))
            ++written;
        else if (errors)
            *errors += QStringLiteral("\r\n%1 (%2)").arg(unique, why);
    }
    return written;
}

void TCoverSurvey::Start(const QStringList& files)
{
    FFiles = files;
    FNext = 0;
    FFirst.clear();
    FDiffer = false;
    FDone = files.isEmpty();
}

void TCoverSurvey::Step()
{
    if (!Running())
        return;
    const TCoverPicture saved = CoverPicture();
    QByteArray bytes;
    if (ReadCover(FFiles[FNext]))
        bytes = CoverPicture().Bytes();
    CoverPicture() = saved;
    if (FNext == 0)
        FFirst = bytes;
    else if (bytes != FFirst)
        FDiffer = true;
    ++FNext;
    // One difference settles it; the rest need not be read.
    if (FDiffer)
        FNext = FFiles.size();
    FDone = FNext >= FFiles.size();
}

TCoverAgreement TCoverSurvey::Agreement() const
{
    if (!FDone)
        return caUnknown;
    if (FDiffer)
        return caSomeDiffer;
    return FFirst.isEmpty() ? caNoneHasOne : caAllSame;
}

QString CoverAgreementText(TCoverAgreement agreement)
{
    switch (agreement) {
    case caAllSame: return QStringLiteral("У выбранных файлов одна и та же обложка");
    case caSomeDiffer: return QStringLiteral("Обложки выбранных файлов различаются");
    case caNoneHasOne: return QStringLiteral("У выбранных файлов нет обложек");
    case caUnknown: break;
    }
    return QString();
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
        lines.append({QStringLiteral("Длительность"),
                      QString::asprintf("%.2lld:%.2lld мин", seconds / 60, seconds % 60)});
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
        lines.append({QStringLiteral("Размер"), FormatMegabytes(double(size) / 1024 / 1024) + QStringLiteral(" МБ")});
    return lines;
}
