// Judging the 8-bit text of songs together, and rewriting it as Unicode through the ordinary song writers.
#include "metadata/SongRecode.h"

#include "formats/cue/CueSheet.h"
#include "formats/id3v1/ID3v1.h"
#include "formats/toolkit/FileReader.h"
#include "metadata/Mp3Song.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/CodePage.h"
#include "platform/CodePageDetect.h"
#include "platform/FileUtils.h"
#include "platform/UndoJournal.h"

#include <QFile>
#include <QStringDecoder>
#include <QHash>

#include <algorithm>
#include <vector>

namespace {

struct TTextField {
    const char* Name;
    QString TSong::*Field;
};

// Every text field: a reader may have left any of them undecided. The fourteen go by their record names, the
// later ones by their common names.
const std::vector<TTextField>& TextFields()
{
    static const std::vector<TTextField> fields = [] {
        std::vector<TTextField> list = {
            {"Title", &TSong::Title},     {"Artist", &TSong::Artist},       {"Album", &TSong::Album},
            {"Genre", &TSong::Genre},     {"Comment", &TSong::Comment},     {"Composer", &TSong::Composer},
            {"Band", &TSong::Band},       {"Copyright", &TSong::Copyright}, {"URL", &TSong::URL},
            {"Encoder", &TSong::Encoder}, {"Publisher", &TSong::Publisher}, {"Lyrics", &TSong::Lyrics},
            {"Track", &TSong::Track},     {"Year", &TSong::Year},
        };
        for (QString TSong::*member : LaterSongFields())
            list.push_back({FindSongField(member)->Name, member});
        return list;
    }();
    return fields;
}

TCodePageEvidence SongEvidence(const TSong& song)
{
    TCodePageEvidence evidence;
    for (const TTextField& f : TextFields()) {
        const QString& text = song.*f.Field;
        if (HasUndecidedBytes(text))
            evidence.AddText(UndecidedBytes(text));
    }
    return evidence;
}

// A field's reading: UTF-8 where the detector may say so and the bytes are UTF-8, else CodePage (0: the
// settings' one).
QString Decided(const QString& text, int codePage, bool automatic)
{
    if (!HasUndecidedBytes(text))
        return text;
    const QByteArray bytes = UndecidedBytes(text);
    if (automatic && LooksLikeUtf8(bytes))
        return DecodeCodePage(bytes, kCodePageUtf8);
    return DecodeCodePage(bytes, std::max(codePage, 0));
}

QString FolderOf(const QString& path) { return path.left(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/')))); }

void FillFields(TRecodeItem& item)
{
    item.Fields.clear();
    if (item.Cue) {
        const QList<QByteArray> lines = item.SheetBytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (std::any_of(lines[i].begin(), lines[i].end(), [](char c) { return uchar(c) >= 0x80; }))
                item.Fields.append({QStringLiteral("Line %1").arg(i + 1), DecodeCodePage(lines[i], 0).trimmed(),
                                    DecodeCodePage(lines[i], item.CodePage).trimmed()});
        return;
    }
    for (const TTextField& f : TextFields()) {
        const QString& raw = item.Raw.*f.Field;
        if (!HasUndecidedBytes(raw))
            continue;
        item.Fields.append({QString::fromLatin1(f.Name), Decided(raw, 0, false),
                            Decided(raw, item.CodePage, item.Automatic)});
    }
}

// Only sheets whose bytes are not Unicode already are 8-bit.
bool EightBitSheet(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return false;
    if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; }))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    Q_UNUSED(text);
    return utf8.hasError();
}

}   // namespace

void DecideSongText(const QString& fileName, TSong& song)
{
    const int codePage = ChooseCodePageInFolder(fileName, SongEvidence(song));
    for (const TTextField& f : TextFields())
        song.*f.Field = Decided(song.*f.Field, codePage, true);
}

void DecideTexts(const QString& fileName, const std::vector<QString*>& texts)
{
    TCodePageEvidence evidence;
    for (const QString* text : texts)
        if (HasUndecidedBytes(*text))
            evidence.AddText(UndecidedBytes(*text));
    const int codePage = ChooseCodePageInFolder(fileName, evidence);
    for (QString* text : texts)
        *text = Decided(*text, codePage, true);
}

int ID3v1WriteCodePage(const QString& fileName, const TID3v1& tag, const TSong& song)
{
    TCodePageEvidence evidence;
    for (const QString& text :
         {tag.Title(), tag.Artist(), tag.Album(), tag.Comment(), tag.Writer, tag.Lyrics, tag.Image()})
        if (HasUndecidedBytes(text))
            evidence.AddText(UndecidedBytes(text));
    const int own = ChooseCodePageInFolder(fileName, evidence, false);
    if (own == kCodePageUtf8)
        return own;
    return CodePageHolding(song.Title + song.Artist + song.Album + song.Comment, own ? own : AnsiCodePage());
}

QVector<TRecodeItem> PlanRecode(const QStringList& files, int fromCodePage)
{
    QVector<TRecodeItem> items;
    QVector<TCodePageEvidence> evidence;
    QHash<QString, TCodePageEvidence> folders;
    for (const QString& file : files) {
        TRecodeItem item;
        TCodePageEvidence own;
        if (LowerExtension(file) == QLatin1String(".cue")) {
            item.Cue = true;
            item.FileName = NormalizePath(file);
            QFile sheet(item.FileName);
            if (sheet.open(QIODevice::ReadOnly))
                item.SheetBytes = sheet.read(kMaxCueSheetBytes);
            if (EightBitSheet(item.SheetBytes))
                own.AddText(item.SheetBytes);
        } else {
            TSongs songs;
            {
                TTagTextScope undecided(kTagTextUndecided);
                AddFileToSongs(file, songs);
            }
            item.Raw = songs[0];
            item.FileName = item.Raw.FileName;
            own = SongEvidence(item.Raw);
        }
        folders[FolderOf(item.FileName)].Add(own);
        evidence.append(own);
        items.append(item);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        TRecodeItem& item = items[i];
        bool confident = true;
        item.Detected = ChooseCodePage(evidence[i], &confident);
        if (!confident)
            item.Detected = ChooseCodePage(folders.value(FolderOf(item.FileName)));
        const bool eightBit = evidence[i].HighBytes > 0 || evidence[i].Utf8Texts > 0;
        if (!eightBit)
            item.Detected = 0;
        item.Automatic = fromCodePage == 0;
        item.CodePage = fromCodePage && eightBit ? fromCodePage : item.Detected;
        FillFields(item);
    }
    return items;
}

void SetRecodeCodePage(TRecodeItem& item, int codePage)
{
    item.Automatic = codePage == 0;
    item.CodePage = codePage ? codePage : item.Detected;
    FillFields(item);
}

TSong RecodedSong(const TRecodeItem& item)
{
    TSong song = item.Raw;
    for (const TTextField& f : TextFields())
        song.*f.Field = Decided(song.*f.Field, item.CodePage, item.Automatic);
    return song;
}

TRecodeResult RunRecode(const QVector<TRecodeItem>& items, const TRecodeOptions& options, TProgressSink& progress)
{
    TRecodeResult result;
    TUndoBatch batch(QStringLiteral("Перекодирование тегов"));
    progress.SetMaximum(int(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TRecodeItem& item = items[i];
        progress.SetPosition(int(i));
        if (progress.Stopped()) {
            result.Stopped = true;
            break;
        }
        if (!item.Selected || item.CodePage == 0 || item.Fields.isEmpty())
            continue;
        progress.SetItem(item.FileName);
        // Text outside the fields (Lyrics3 author, other 8-bit frames) is read in the item's code page too.
        TTagTextScope forced(item.CodePage);
        if (item.Cue) {
            TCueSheet sheet;
            if (!sheet.LoadFromFile(item.FileName)) {
                result.Errors << item.FileName + QStringLiteral(": ") + sheet.ErrorString();
                continue;
            }
            sheet.SetEncoding(TCueEncoding::Utf8Bom);
            if (!sheet.SaveToFile()) {
                result.Errors << item.FileName + QStringLiteral(": ") + sheet.ErrorString();
                continue;
            }
            ++result.Written;
            continue;
        }
        TSong song = RecodedSong(item);
        const bool mp3 = LowerExtension(item.FileName) == QLatin1String(".mp3");
        bool removeV1 = false;
        if (mp3 && options.RemoveID3v1) {
            TID3v1 v1;
            if (v1.ReadFromFile(item.FileName) && (v1.Exists() || v1.ExistsLyrics2())) {
                // The author and image link of a Lyrics3 block have no place in the song: the tail stays.
                if (!v1.Writer.trimmed().isEmpty() || !v1.Image().trimmed().isEmpty()) {
                    result.Notes << item.FileName +
                                        QStringLiteral(
                                            ": the ID3v1 tag stays, its Lyrics3 block holds an author or image link");
                } else {
                    removeV1 = true;
                    if (song.Lyrics.isEmpty() && v1.HasLyrics())
                        song.Lyrics = NormaliseLineBreaks(v1.Lyrics);
                }
            }
        }
        // The new ID3v2 tag and the removal are one edit: a failure leaves the file as it was, and a second
        // run finds the same 8-bit text to do again.
        if (!(removeV1 ? WriteMP3WithoutID3v1(item.FileName, song) : WriteSong(item.FileName, song))) {
            result.Errors << item.FileName + QStringLiteral(": ") + LastWriteError();
            continue;
        }
        ++result.Written;
    }
    progress.SetPosition(int(items.size()));
    return result;
}
