#include "metadata/Id3Fields.h"

#include "formats/id3v2/ID3v2Genre.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/SongIO.h"
#include "platform/CodePage.h"

namespace {

// Values that were read joined by CR LF go back as separate values.
void SetTextValues(TID3v2Tag& tag, const char* id, const QString& text)
{
    // A field that is empty and has no frame gets none: a save adds nothing the user did not ask for.
    if (text.isEmpty() && tag.FrameExists(id) < 0)
        return;
    if (text.contains(QLatin1String("\r\n")))
        tag.SetUnicodeTextMultiple(id, text.split(QStringLiteral("\r\n")));
    else
        tag.SetUnicodeText(id, text);
}

}   // namespace

void ReadID3v2Fields(TID3v2Tag& tag, TSong& song)
{
    // Getters read frame data as held; unsynchronised or compressed frames would read as garbage.
    tag.RemoveUnsynchronisationOnAllFrames();
    tag.DeCompressAllFrames();

    TLanguageID language;
    QString description;
    song.Track = tag.GetUnicodeText("TRCK");
    song.Title = tag.GetUnicodeText("TIT2");
    song.Artist = tag.GetUnicodeText("TPE1");
    song.Album = tag.GetUnicodeText("TALB");
    song.Year = tag.GetUnicodeText("TYER");
    if (song.Year.isEmpty())
        song.Year = tag.GetUnicodeText("TDRC");
    song.Genre = ResolveID3Genres(tag.GetUnicodeText("TCON"));
    song.Comment = tag.GetUnicodeComment("COMM", language, description);
    song.Composer = tag.GetUnicodeText("TCOM");
    song.Copyright = tag.GetUnicodeText("TCOP");
    song.URL = TagAnsiToUnicode(tag.GetUnicodeUserDefinedURLLink("WXXX", description));
    song.Encoder = tag.GetUnicodeText("TENC");
    song.Publisher = tag.GetUnicodeText("TPUB");
    song.Lyrics = NormaliseLineBreaks(tag.GetUnicodeLyrics("USLT", language, description));
}

bool ID3v2WriteAllowed(const QString& fileName, bool readOk, const TID3v2Tag& tag)
{
    if (!readOk) {
        SetLastWriteError(QStringLiteral("the file could not be read"));
        return false;
    }
    // A tag we could not read would be overwritten by one holding only our frames.
    if (!tag.Loaded && tag.FileName == fileName) {
        SetLastWriteError(TagStatusText(tsUnsupportedVersion));
        return false;
    }
    return true;
}

void SetID3v2Fields(TID3v2Tag& tag, const TSong& song)
{
    tag.RemoveUnsynchronisationOnAllFrames();
    const TLanguageID eng = MakeLanguageID("eng");
    SetTextValues(tag, "TIT2", song.Title);
    SetTextValues(tag, "TPE1", song.Artist);
    SetTextValues(tag, "TALB", song.Album);
    if (tag.MajorVersion == 4) {
        // "TYER" is no ID3v2.4 frame, and a stale one would hide the new date from our own reader.
        SetTextValues(tag, "TDRC", song.Year);
        while (tag.DeleteFrame("TYER")) {
        }
    } else {
        SetTextValues(tag, "TYER", song.Year);
    }
    SetTextValues(tag, "TRCK", song.Track);
    SetTextValues(tag, "TCON", song.Genre);
    if (!song.Comment.isEmpty() || tag.FrameExists("COMM") >= 0)
        tag.SetUnicodeComment("COMM", song.Comment, eng, QString());
    SetTextValues(tag, "TCOM", song.Composer);
    SetTextValues(tag, "TCOP", song.Copyright);
    SetTextValues(tag, "TENC", song.Encoder);
    if (!song.URL.isEmpty() || tag.FrameExists("WXXX") >= 0)
        tag.SetUnicodeUserDefinedURLLink("WXXX", UnicodeToAnsi(song.URL), QString());
    if (!song.Lyrics.isEmpty() || tag.FrameExists("USLT") >= 0) {
        // Lyrics stored with LF line breaks (as the ID3v2 standard has them) keep that form.
        TLanguageID language;
        QString description;
        const QString stored = tag.GetUnicodeLyrics("USLT", language, description);
        QString lyrics = song.Lyrics;
        if (stored.contains(QLatin1Char('\n')) && !stored.contains(QLatin1Char('\r')))
            lyrics.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        tag.SetUnicodeLyrics("USLT", lyrics, eng, QString());
    }
}

bool SaveID3v2Fields(TID3v2Tag& tag, TFileEdit& edit)
{
    SetFileErrorText(QString());
    const int status = tag.SaveInto(edit);
    // No frame before and none to add (every field empty): nothing had to be written, and nothing is lost.
    if (status == tsNothingToWrite)
        return true;
    if (status != tsDone) {
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
        return false;
    }
    return true;
}
