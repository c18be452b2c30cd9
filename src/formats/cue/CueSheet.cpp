// Reading and writing cue sheets. What the writer produces reads back as the sheet it was written from, so a
// sheet written, read and written again is the same text.
#include "formats/cue/CueSheet.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/CodePageDetect.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <climits>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

enum TCommand {
    cmNone = -1,
    cmCatalog,
    cmCdTextFile,
    cmFile,
    cmFlags,
    cmIndex,
    cmIsrc,
    cmPerformer,
    cmPostgap,
    cmPregap,
    cmRem,
    cmSongWriter,
    cmTitle,
    cmTrack
};

const char* const kCommands[] = {"CATALOG", "CDTEXTFILE", "FILE", "FLAGS",      "INDEX", "ISRC", "PERFORMER",
                                 "POSTGAP", "PREGAP",     "REM",  "SONGWRITER", "TITLE", "TRACK"};

// No disc or image lasts a year; a longer time is not a time.
constexpr int kMaxCueMinutes = 999999;

// A command word must stand alone: followed by a blank, a line end or the end of the text.
bool WordAt(QStringView text, qsizetype pos, QLatin1StringView word)
{
    if (text.size() - pos < word.size())
        return false;
    if (text.sliced(pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    const qsizetype after = pos + word.size();
    return after == text.size() || text.at(after).isSpace();
}

// A line of a sheet as values may hold it: control characters dropped, tabs and other blanks as spaces,
// broken surrogate pairs as the replacement character (they could not be written in any encoding).
QString CleanLine(QStringView line)
{
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            out += c;
            out += line.at(++i);
        } else if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else if (u == u'\t' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029) {
            out += QLatin1Char(' ');
        } else if (u >= 0x20 && (u < 0x7F || u > 0x9F)) {
            out += c;
        }
    }
    return out;
}

// A value continued on the next line: the line break and the blanks around it become one blank.
void AppendLine(QString& value, QStringView line)
{
    while (value.endsWith(QLatin1Char(' ')))
        value.chop(1);
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == QLatin1Char(' '))
        ++start;
    value += QLatin1Char(' ');
    value += line.sliced(start);
}

bool IsLineBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

bool NeedsCleaning(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSurrogate() || u == 0x2028 || u == 0x2029;
}

// Any value as one clean line.
QString OneLine(const QString& value)
{
    // Most values are clean already and are shared instead of copied.
    bool clean = true;
    for (qsizetype i = 0; clean && i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
            ++i;
        else
            clean = !NeedsCleaning(c);
    }
    if (clean)
        return value;
    QString out;
    qsizetype start = 0;
    bool first = true;
    while (start <= value.size()) {
        qsizetype end = start;
        while (end < value.size() && !IsLineBreak(value.at(end)))
            ++end;
        const QString line = CleanLine(QStringView(value).sliced(start, end - start));
        if (first)
            out = line;
        else
            AppendLine(out, line);
        first = false;
        if (end == value.size())
            break;
        start = end +
                (value.at(end) == QLatin1Char('\r') && end + 1 < value.size() && value.at(end + 1) == QLatin1Char('\n')
                     ? 2
                     : 1);
    }
    return out;
}

// A value written without quotes.
QString CueLine(const QString& value) { return OneLine(value).trimmed(); }

// A file name written inside quotes: a quote in it is doubled, so the name still points at its file.
QString QuotedFileName(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// The entries of a REM text, one clean line each, within the bounds of a header or track; an entry that
// does not fit is left out.
QString NormaliseRem(const QString& rem)
{
    QString out;
    int lines = 0;
    qsizetype start = 0;
    while (start < rem.size() && lines < kMaxCueRemLines) {
        qsizetype end = start;
        while (end < rem.size() && !IsLineBreak(rem.at(end)))
            ++end;
        const QString entry = CleanLine(QStringView(rem).sliced(start, end - start)).trimmed();
        start = end + 1;
        if (entry.isEmpty())
            continue;
        const qsizetype grown = out.size() + (out.isEmpty() ? 0 : 2) + entry.size();
        if (grown > kMaxCueRemLength)
            continue;
        if (!out.isEmpty())
            out += kCrLf;
        out += entry;
        ++lines;
    }
    return out;
}

// "a ""b"" c" rest -> a "b" c; a value without a leading quote stays whole. End gets the position after the
// closing quote.
QString Unquote(const QString& value, qsizetype* end = nullptr)
{
    if (!value.startsWith(QLatin1Char('"'))) {
        if (end)
            *end = value.size();
        return value;
    }
    QString out;
    qsizetype i = 1;
    for (; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('"')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            ++i;
            break;
        }
        out += value.at(i);
    }
    if (end)
        *end = i;
    return out;
}

TCueSheetFiletype TypeFromEnd(const QString& word)
{
    const QString upper = word.toUpper();
    const std::pair<const char*, TCueSheetFiletype> types[] = {
        {"BINARY", ftBINARY}, {"MOTOROLA", ftMOTOROLA}, {"AIFF", ftAIFF}, {"WAVE", ftWAVE}, {"MP3", ftMP3}};
    for (const auto& [text, type] : types)
        if (upper.endsWith(QLatin1String(text)))
            return type;
    return ftUNKNOWN;
}

// The type a FILE line reads back with: the writer has no word for an unknown type.
TCueSheetFiletype WrittenType(TCueSheetFiletype type) { return type == ftUNKNOWN ? ftWAVE : type; }

// FILE "name" TYPE, or FILE name TYPE where the last word is the type.
void SplitFileValue(QString& name, TCueSheetFiletype& type)
{
    const QString value = name.trimmed();
    QString word;
    if (value.startsWith(QLatin1Char('"'))) {
        qsizetype end = 0;
        name = Unquote(value, &end);
        word = value.mid(end).trimmed();
    } else {
        const qsizetype blank = value.lastIndexOf(QLatin1Char(' '));
        name = blank < 0 ? value : value.left(blank).trimmed();
        word = blank < 0 ? QString() : value.mid(blank + 1);
    }
    type = TypeFromEnd(word);
}

QString Clean(const QString& value) { return Unquote(value.trimmed()); }

// A number standing as the first word of Text (a value too large to matter reads as INT_MAX); Rest gets
// what follows it.
bool LeadingNumber(QStringView text, int& number, QStringView& rest)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    qsizetype end = i;
    qint64 value = 0;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9')) {
        value = qMin<qint64>(value * 10 + text.at(end).digitValue(), INT_MAX);
        ++end;
    }
    if (end == i || (end < text.size() && !text.at(end).isSpace()))
        return false;
    number = int(value);
    rest = text.sliced(end);
    return true;
}

// Entries of a REM text: each line's first word is its command.
struct TRemEntry {
    qsizetype Start;   // where the command word begins
    qsizetype End;     // the line end (CR LF stays)
};

bool FindRemEntry(const QString& rem, const QString& command, TRemEntry& entry)
{
    const QByteArray word = command.toLatin1();
    qsizetype lineStart = 0;
    while (lineStart <= rem.size()) {
        qsizetype lineEnd = rem.indexOf(kCrLf, lineStart);
        if (lineEnd < 0)
            lineEnd = rem.size();
        qsizetype at = lineStart;
        while (at < lineEnd && rem.at(at).isSpace())
            ++at;
        if (WordAt(rem, at, QLatin1StringView(word)) && at + command.size() <= lineEnd) {
            entry = {at, lineEnd};
            return true;
        }
        if (lineEnd >= rem.size())
            break;
        lineStart = lineEnd + 2;
    }
    return false;
}

// Bytes with something above ASCII that are valid UTF-8.
bool IsUtf8Text(const QByteArray& bytes)
{
    bool ascii = true;
    for (char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);   // the conversion is what finds errors
    Q_UNUSED(text);
    return !utf8.hasError();
}

QString DecodeSheet(const QByteArray& bytes, TCueEncoding& encoding, int& codePage)
{
    codePage = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = TCueEncoding::Utf8Bom;
        return QString::fromUtf8(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = TCueEncoding::Utf16LE;
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        encoding = TCueEncoding::Utf16BE;
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    }
    if (IsUtf8Text(bytes)) {
        encoding = TCueEncoding::Utf8;
        return QString::fromUtf8(bytes);
    }
    encoding = TCueEncoding::Ansi;
    // The whole sheet is one text to judge; it is written back in the code page it was read in.
    if (ForcedTagCodePage() > 0)
        codePage = ForcedTagCodePage();
    else if (AnsiCodePageIsAuto())
        codePage = DetectCodePage(bytes);
    return DecodeCodePage(bytes, codePage);
}

QByteArray EncodeSheet(const QString& text, TCueEncoding encoding, int codePage)
{
    if (encoding == TCueEncoding::Ansi) {
        // A sheet read as 8-bit text that now holds characters the code page lacks would lose them; one
        // whose 8-bit bytes happen to be valid UTF-8 would read back as other characters.
        QByteArray ansi = IsRepresentableIn(text, codePage) ? EncodeCodePage(text, codePage) : QByteArray();
        if (!ansi.isNull() && !IsUtf8Text(ansi))
            return ansi;
        encoding = TCueEncoding::Utf8Bom;
    }
    switch (encoding) {
    case TCueEncoding::Ansi:
    case TCueEncoding::Utf8Bom: return "\xEF\xBB\xBF" + text.toUtf8();
    case TCueEncoding::Utf8: return text.toUtf8();
    case TCueEncoding::Utf16LE: return "\xFF\xFE" + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    case TCueEncoding::Utf16BE: return "\xFE\xFF" + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
    }
    return {};
}

QString SizeLimitText() { return QStringLiteral("%1 MiB").arg(kMaxCueSheetBytes / 1024 / 1024); }

// The first line break of Text, or CR LF when it has none.
QString FirstLineBreak(const QString& text)
{
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    if (cr >= 0 && (lf < 0 || cr < lf))
        return cr + 1 == lf ? kCrLf : QStringLiteral("\r");
    return lf >= 0 ? QStringLiteral("\n") : kCrLf;
}

}   // namespace

QString DecodeCueSheetBytes(const QByteArray& bytes, TCueEncoding& encoding, int& codePage)
{
    return DecodeSheet(bytes, encoding, codePage);
}

QByteArray EncodeCueSheetText(const QString& text, TCueEncoding encoding, int codePage)
{
    return EncodeSheet(text, encoding, codePage);
}

QString CueValue(const QString& value) { return OneLine(value).remove(QLatin1Char('"')); }

qint64 CueTimeFrames(const QString& time)
{
    const QStringList parts = time.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return -1;
    bool ok1 = false, ok2 = false, ok3 = false;
    const qint64 minutes = parts[0].toLongLong(&ok1);
    const int seconds = parts[1].toInt(&ok2);
    const int frames = parts[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3 || minutes < 0 || minutes > 99999 || seconds < 0 || seconds > 59 || frames < 0 ||
        frames > 74)
        return -1;
    return (minutes * 60 + seconds) * 75 + frames;
}

int CueTimeSeconds(const QString& time)
{
    const QStringList parts = time.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2)
        return 0;
    bool okM = false, okS = false;
    const int minutes = parts[0].toInt(&okM);
    const int seconds = parts[1].toInt(&okS);
    if (!okM || minutes < 0 || minutes > kMaxCueMinutes)
        return 0;
    return minutes * 60 + (okS && seconds >= 0 && seconds < 60 ? seconds : 0);
}

QString CueFileTypeWord(TCueSheetFiletype type)
{
    switch (type) {
    case ftBINARY: return QStringLiteral("BINARY");
    case ftMOTOROLA: return QStringLiteral("MOTOROLA");
    case ftAIFF: return QStringLiteral("AIFF");
    case ftMP3: return QStringLiteral("MP3");
    case ftWAVE:
    case ftUNKNOWN: return QStringLiteral("WAVE");
    }
    return QStringLiteral("WAVE");
}

bool TCueSheet::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        FError = file.errorString();
        return false;
    }
    // The size is asked first so that a huge file is refused unread; a pipe or device says 0 and is read
    // only up to the bound.
    const QString tooLarge =
        QStringLiteral("the file is larger than %1, too large for a cue sheet").arg(SizeLimitText());
    if (file.size() > kMaxCueSheetBytes) {
        FError = tooLarge;
        return false;
    }
    const QByteArray bytes = file.read(kMaxCueSheetBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        FError = file.errorString();
        return false;
    }
    if (bytes.size() > kMaxCueSheetBytes) {
        FError = tooLarge;
        return false;
    }
    LoadFromBytes(bytes);
    FFileName = fileName;
    FError.clear();
    return true;
}

void TCueSheet::LoadFromBytes(const QByteArray& bytes)
{
    TCueEncoding encoding = TCueEncoding::Ansi;
    int codePage = 0;
    const QString text = DecodeSheet(bytes, encoding, codePage);
    LoadFromText(text);
    FEncoding = encoding;
    FCodePage = codePage;
}

void TCueSheet::LoadFromText(const QString& text)
{
    Clear();
    FLineBreak = FirstLineBreak(text);

    TCommand command = cmNone;   // whose value a line without a command continues
    bool header = true;
    bool latestByFile = false;     // the latest track was opened by a FILE line
    bool latestGotTrack = false;   // ... and has had its TRACK line
    bool latestHasFile = false;    // the latest track has had a FILE line
    int index = 0;

    // The field the current command fills; none for a command that has no place where it stands (a track
    // command before the first track, CATALOG inside a track).
    const auto field = [&]() -> QString* {
        if (header) {
            switch (command) {
            case cmCatalog: return &CueHeader.Catalog;
            case cmCdTextFile: return &CueHeader.CDTextFile;
            case cmPerformer: return &CueHeader.Performer;
            case cmRem: return &CueHeader.REM;
            case cmSongWriter: return &CueHeader.SongWriter;
            case cmTitle: return &CueHeader.Title;
            default: return nullptr;
            }
        }
        TCueTrack& t = Tracks.last();
        switch (command) {
        case cmFile: return &t.FileName;
        case cmFlags: return &t.Flags;
        case cmIndex: return &t.Index[size_t(index)];
        case cmIsrc: return &t.ISRC;
        case cmPerformer: return &t.Performer;
        case cmPostgap: return &t.POSTGAP;
        case cmPregap: return &t.PREGAP;
        case cmRem: return &t.REM;
        case cmSongWriter: return &t.SongWriter;
        case cmTitle: return &t.Title;
        case cmTrack: return &t.DataType;
        default: return nullptr;
        }
    };
    // False when the sheet is full: the rest of it belongs to tracks beyond the bound and is left out.
    const auto openTrack = [&](bool byFile) {
        if (Tracks.size() >= kMaxCueTracks)
            return false;
        Tracks.append(TCueTrack());
        header = false;
        latestByFile = byFile;
        latestGotTrack = !byFile;
        latestHasFile = false;
        return true;
    };

    qsizetype pos = 0;
    // A second byte-order mark, left by a tool that added its own.
    while (pos < text.size() && text.at(pos) == QChar(0xFEFF))
        ++pos;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && !IsLineBreak(text.at(end)))
            ++end;
        const QString line = CleanLine(QStringView(text).sliced(pos, end - pos));
        pos = end;
        if (pos < text.size())
            pos += text.at(pos) == QLatin1Char('\r') && pos + 1 < text.size() && text.at(pos + 1) == QLatin1Char('\n')
                       ? 2
                       : 1;

        qsizetype start = 0;
        while (start < line.size() && line.at(start) == QLatin1Char(' '))
            ++start;
        if (start == line.size())
            continue;
        // Commands are the first word of a line, so a word such as FILE inside an unquoted title or comment
        // stays part of it.
        TCommand found = cmNone;
        for (int k = 0; k <= cmTrack; ++k)
            if (WordAt(line, start, QLatin1StringView(kCommands[k]))) {
                found = TCommand(k);
                break;
            }
        const QStringView rest =
            found == cmNone ? QStringView() : QStringView(line).sliced(start + qsizetype(qstrlen(kCommands[found])));
        int number = 0;
        QStringView afterNumber;

        if (found == cmFile) {
            // A FILE line names the file of the tracks after it. Only between a TRACK line and its INDEX 01
            // does it name that track's file: the gap before the track was appended to the previous file.
            const bool forLatest = !Tracks.isEmpty() && !latestHasFile && Tracks.last().Index[1].isEmpty();
            if (!forLatest && !openTrack(true))
                break;
            header = false;
            latestHasFile = true;
            command = cmFile;
            Tracks.last().FileName = rest.toString();
            continue;
        }
        if (found == cmTrack) {
            // Tracks are numbered anew when written, so the number only has to be skipped.
            const bool numbered = LeadingNumber(rest, number, afterNumber);
            if (Tracks.isEmpty() || !latestByFile || latestGotTrack) {
                if (!openTrack(false))
                    break;
            }
            latestGotTrack = true;
            command = cmTrack;
            Tracks.last().DataType = (numbered ? afterNumber : rest).toString();
            continue;
        }
        if (found == cmIndex) {
            // An index without its number has no place; neither have the lines that continue it.
            const bool numbered = LeadingNumber(rest, number, afterNumber) && number <= 99;
            command = numbered ? cmIndex : cmNone;
            index = numbered ? number : 0;
            if (QString* f = field())
                *f = afterNumber.toString();
            continue;
        }
        if (found == cmRem) {
            command = cmRem;
            if (QString* f = field()) {
                if (!f->isEmpty())
                    *f += kCrLf;
                *f += rest.trimmed();
            }
            continue;
        }
        if (found != cmNone) {
            // A command given twice: the later line holds.
            command = found;
            if (QString* f = field())
                *f = rest.toString();
            continue;
        }
        if (QString* f = field())
            AppendLine(*f, QStringView(line).sliced(start));
    }

    CueHeader.Title = Clean(CueHeader.Title);
    CueHeader.Performer = Clean(CueHeader.Performer);
    CueHeader.SongWriter = Clean(CueHeader.SongWriter);
    CueHeader.CDTextFile = Clean(CueHeader.CDTextFile);
    CueHeader.REM = NormaliseRem(CueHeader.REM);
    CueHeader.Catalog = CueHeader.Catalog.trimmed();
    for (TCueTrack& t : Tracks) {
        SplitFileValue(t.FileName, t.FileType);
        t.DataType = t.DataType.trimmed();
        t.Title = Clean(t.Title);
        t.Performer = Clean(t.Performer);
        t.SongWriter = Clean(t.SongWriter);
        t.Flags = t.Flags.trimmed();
        for (QString& x : t.Index)
            x = x.trimmed();
        t.PREGAP = t.PREGAP.trimmed();
        t.ISRC = t.ISRC.trimmed();
        t.POSTGAP = t.POSTGAP.trimmed();
        t.REM = NormaliseRem(t.REM);
    }
    Settle();
}

void TCueSheet::Settle()
{
    if (Tracks.isEmpty())
        return;
    bool laterFile = false, laterPerformer = false;
    for (int t = 1; t < Tracks.size(); ++t) {
        laterFile = laterFile || !Tracks[t].FileName.isEmpty();
        laterPerformer = laterPerformer || !Tracks[t].Performer.isEmpty();
    }
    // A FILE line before the first track only, or the first track's performer alone: they are the album's.
    TCueTrack& first = Tracks[0];
    if (!laterFile && !first.FileName.isEmpty()) {
        CueHeader.FileName = first.FileName;
        CueHeader.FileType = first.FileType;
        first.FileName.clear();
        first.FileType = ftUNKNOWN;
    }
    if (CueHeader.Performer.isEmpty() && !laterPerformer) {
        CueHeader.Performer = first.Performer;
        first.Performer.clear();
    }
    for (TCueTrack& t : Tracks)
        if (t.Performer.isEmpty())
            t.Performer = CueHeader.Performer;
}

void TCueSheet::Normalise()
{
    if (Tracks.isEmpty()) {
        Clear();
        return;
    }
    if (Tracks.size() > kMaxCueTracks)
        Tracks.resize(kMaxCueTracks);
    CueHeader.Catalog = CueLine(CueHeader.Catalog);
    CueHeader.CDTextFile = OneLine(CueHeader.CDTextFile);
    CueHeader.FileName = OneLine(CueHeader.FileName);
    CueHeader.Title = CueValue(CueHeader.Title);
    CueHeader.Performer = CueValue(CueHeader.Performer);
    CueHeader.SongWriter = CueValue(CueHeader.SongWriter);
    CueHeader.REM = NormaliseRem(CueHeader.REM);
    for (TCueTrack& t : Tracks) {
        t.FileName = OneLine(t.FileName);
        t.DataType = CueLine(t.DataType);
        t.Flags = CueLine(t.Flags);
        t.PREGAP = CueLine(t.PREGAP);
        t.ISRC = CueLine(t.ISRC);
        t.POSTGAP = CueLine(t.POSTGAP);
        for (QString& x : t.Index)
            x = CueLine(x);
        t.Title = CueValue(t.Title);
        t.Performer = CueValue(t.Performer);
        t.SongWriter = CueValue(t.SongWriter);
        t.REM = NormaliseRem(t.REM);
    }
    Settle();

    const auto allSame = [&](QString TCueTrack::*field) {
        for (const TCueTrack& t : Tracks)
            if (t.*field != Tracks[0].*field)
                return false;
        return true;
    };
    // An empty name takes the file of the track before it (the album's for the first). Then one file for all
    // tracks is written once before the first track, as it reads back; otherwise every track gets its own FILE
    // line.
    QString file = CueHeader.FileName;
    TCueSheetFiletype type = CueHeader.FileType;
    for (TCueTrack& t : Tracks) {
        if (t.FileName.isEmpty()) {
            t.FileName = file;
            t.FileType = type;
        }
        file = t.FileName;
        type = t.FileType;
    }
    if (allSame(&TCueTrack::FileName)) {
        if (!Tracks[0].FileName.isEmpty()) {
            CueHeader.FileName = Tracks[0].FileName;
            CueHeader.FileType = Tracks[0].FileType;
        }
        CueHeader.FileType = CueHeader.FileName.isEmpty() ? ftUNKNOWN : WrittenType(CueHeader.FileType);
        for (TCueTrack& t : Tracks) {
            t.FileName.clear();
            t.FileType = ftUNKNOWN;
        }
    } else {
        for (TCueTrack& t : Tracks)
            t.FileType = WrittenType(t.FileType);
        CueHeader.FileName.clear();
        CueHeader.FileType = ftUNKNOWN;
    }
    // A performer or songwriter every track shares is the album's; where the tracks differ (a compilation's
    // "Various Artists"), the album keeps its own.
    if (allSame(&TCueTrack::Performer))
        CueHeader.Performer = Tracks[0].Performer;
    if (allSame(&TCueTrack::SongWriter))
        CueHeader.SongWriter = Tracks[0].SongWriter;
}

QString TCueSheet::ToText()
{
    if (Tracks.isEmpty())
        return {};
    Normalise();
    QStringList lines;
    const auto remLines = [&](const QString& rem, const QString& indent) {
        if (!rem.isEmpty())
            for (const QString& entry : rem.split(kCrLf))
                lines << indent + QStringLiteral("REM ") + entry;
    };
    const auto quoted = [](const QString& keyword, const QString& value) {
        return keyword + QStringLiteral(" \"") + value + QLatin1Char('"');
    };
    const auto fileLine = [](const QString& name, TCueSheetFiletype type) {
        return QStringLiteral("FILE ") + QuotedFileName(name) + QLatin1Char(' ') + CueFileTypeWord(type);
    };
    bool singleFile = true;
    for (const TCueTrack& t : Tracks)
        singleFile = singleFile && t.FileName.isEmpty();

    remLines(CueHeader.REM, QString());
    if (!CueHeader.Catalog.isEmpty())
        lines << QStringLiteral("CATALOG ") + CueHeader.Catalog;
    if (!CueHeader.CDTextFile.isEmpty())
        lines << QStringLiteral("CDTEXTFILE ") + QuotedFileName(CueHeader.CDTextFile);
    if (!CueHeader.Performer.isEmpty())
        lines << quoted(QStringLiteral("PERFORMER"), CueHeader.Performer);
    if (!CueHeader.Title.isEmpty())
        lines << quoted(QStringLiteral("TITLE"), CueHeader.Title);
    if (!CueHeader.SongWriter.isEmpty())
        lines << quoted(QStringLiteral("SONGWRITER"), CueHeader.SongWriter);
    if (singleFile && !CueHeader.FileName.isEmpty())
        lines << fileLine(CueHeader.FileName, CueHeader.FileType);
    for (int i = 0; i < Tracks.size(); ++i) {
        const TCueTrack& t = Tracks[i];
        // An INDEX 00 after the track's INDEX 01 lies in the file before (the gap appended to it): the FILE
        // line goes between them, where the reader takes it as the track's file and the gap stays where it is.
        const qint64 gap = CueTimeFrames(t.Index[0]);
        const bool gapInPrevious = !singleFile && i > 0 && t.FileName != Tracks[i - 1].FileName && gap >= 0 &&
                                   gap > CueTimeFrames(t.Index[1]) && CueTimeFrames(t.Index[1]) >= 0;
        if (!singleFile && !gapInPrevious)
            lines << fileLine(t.FileName, t.FileType);
        QString track = QStringLiteral("  TRACK %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!t.DataType.isEmpty())
            track += QLatin1Char(' ') + t.DataType;
        lines << track;
        remLines(t.REM, QStringLiteral("    "));
        if (!t.Title.isEmpty())
            lines << QStringLiteral("    ") + quoted(QStringLiteral("TITLE"), t.Title);
        if (!t.Performer.isEmpty())
            lines << QStringLiteral("    ") + quoted(QStringLiteral("PERFORMER"), t.Performer);
        if (!t.SongWriter.isEmpty())
            lines << QStringLiteral("    ") + quoted(QStringLiteral("SONGWRITER"), t.SongWriter);
        if (!t.Flags.isEmpty())
            lines << QStringLiteral("    FLAGS ") + t.Flags;
        if (!t.PREGAP.isEmpty())
            lines << QStringLiteral("    PREGAP ") + t.PREGAP;
        if (!t.ISRC.isEmpty())
            lines << QStringLiteral("    ISRC ") + t.ISRC;
        for (int j = 0; j < 100; ++j) {
            if (j == 1 && gapInPrevious)
                lines << fileLine(t.FileName, t.FileType);
            if (!t.Index[size_t(j)].isEmpty())
                lines << QStringLiteral("    INDEX %1 %2").arg(j, 2, 10, QLatin1Char('0')).arg(t.Index[size_t(j)]);
        }
        if (!t.POSTGAP.isEmpty())
            lines << QStringLiteral("    POSTGAP ") + t.POSTGAP;
    }
    return lines.join(FLineBreak) + FLineBreak;
}

QByteArray TCueSheet::ToBytes()
{
    if (Tracks.isEmpty())
        return {};
    return EncodeSheet(ToText(), FEncoding, FCodePage);
}

bool TCueSheet::SaveToFile(const QString& fileName)
{
    const QString target = fileName.isEmpty() ? FFileName : fileName;
    if (Tracks.isEmpty())
        return true;
    FError.clear();
    if (Tracks.size() > kMaxCueTracks) {
        FError = QStringLiteral("a cue sheet holds at most %1 tracks").arg(kMaxCueTracks);
        return false;
    }
    if (target.isEmpty() || (QFile::exists(target) && !IsWritableFile(target))) {
        FError = target.isEmpty() ? QStringLiteral("no file name") : QStringLiteral("the file is read-only");
        return false;
    }
    const QByteArray bytes = ToBytes();
    // It could not be read back.
    if (bytes.size() > kMaxCueSheetBytes) {
        FError = QStringLiteral("the sheet would be larger than %1, too large for a cue sheet").arg(SizeLimitText());
        return false;
    }
    if (!WriteFileAtomically(target, bytes, &FError))
        return false;
    return LoadFromFile(target);
}

bool TCueSheet::GetREMValue(const QString& rem, const QString& command, QString& value)
{
    TRemEntry entry;
    if (!FindRemEntry(rem, command, entry))
        return false;
    value = rem.mid(entry.Start + command.size(), entry.End - entry.Start - command.size()).trimmed();
    value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    value.remove(QLatin1Char('"'));
    return true;
}

bool TCueSheet::DelREMComand(QString& rem, const QString& command)
{
    TRemEntry entry;
    if (!FindRemEntry(rem, command, entry))
        return false;
    rem.remove(entry.Start, entry.End - entry.Start);
    rem = rem.trimmed();
    return true;
}

bool TCueSheet::SetREMValue(QString& rem, const QString& command, const QString& value) const
{
    DelREMComand(rem, command);
    QString headerValue;
    const bool inHeader = GetREMValue(CueHeader.REM, command, headerValue);
    const QString clean = CueValue(value);
    if ((inHeader && headerValue == clean) || (!inHeader && clean.isEmpty())) {
        rem = rem.trimmed();
        return false;
    }
    rem = rem.trimmed();
    if (!rem.isEmpty())
        rem += kCrLf;
    rem += command.toUpper() + QStringLiteral(" \"") + clean + QLatin1Char('"');
    return false;
}

bool TCueSheet::REMTrackCommonValue(const QString& command, QString& value, bool addToHeader)
{
    if (Tracks.isEmpty())
        return false;
    QString first;
    for (int i = 0; i < Tracks.size(); ++i) {
        QString v;
        if (!GetREMValue(Tracks[i].REM, command, v))
            return false;
        if (i == 0)
            first = v;
        else if (v != first)
            return false;
    }
    value = first;
    for (TCueTrack& t : Tracks)
        DelREMComand(t.REM, command);
    if (value.isEmpty()) {
        DelREMComand(CueHeader.REM, command);
    } else if (addToHeader) {
        DelREMComand(CueHeader.REM, command);
        if (!CueHeader.REM.isEmpty())
            CueHeader.REM += kCrLf;
        CueHeader.REM += command.toUpper() + QStringLiteral(" \"") + CueValue(value) + QLatin1Char('"');
    }
    return true;
}

int TCueSheet::Add(const TCueTrack& track)
{
    if (Tracks.size() >= kMaxCueTracks)
        return int(Tracks.size());
    Tracks.append(track);
    if (Tracks.last().Index[1].isEmpty())
        Tracks.last().Index[1] = QStringLiteral("00:00:00");
    return int(Tracks.size());
}

void TCueSheet::Clear()
{
    Tracks.clear();
    CueHeader = TCueHeader();
}

int TCueSheet::GetDuration(int track) const
{
    if (track < 0 || track + 1 >= Tracks.size())
        return 0;
    const int d = CueTimeSeconds(Tracks[track + 1].Index[1]) - CueTimeSeconds(Tracks[track].Index[1]);
    return d > 0 ? d : 0;
}
