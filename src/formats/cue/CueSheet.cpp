#include "formats/cue/CueSheet.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

enum TCommand { cmNone = -1, cmCatalog, cmCdTextFile, cmFile, cmFlags, cmIndex, cmIsrc, cmPerformer, cmPostgap,
                cmPregap, cmRem, cmSongWriter, cmTitle, cmTrack };

const char* const kCommands[] = {"CATALOG", "CDTEXTFILE", "FILE",  "FLAGS", "INDEX",      "ISRC",  "PERFORMER",
                                 "POSTGAP", "PREGAP",     "REM",   "SONGWRITER", "TITLE", "TRACK"};

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// A command word must stand alone: followed by a blank, a line end or the end of the text.
bool WordAt(const QString& text, qsizetype pos, QLatin1StringView word)
{
    if (text.size() - pos < word.size())
        return false;
    if (QStringView(text).sliced(pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    const qsizetype after = pos + word.size();
    return after == text.size() || text.at(after).isSpace();
}

bool TwoDigits(const QString& text, qsizetype pos, int& value)
{
    if (pos + 2 > text.size() || !text.at(pos).isDigit() || !text.at(pos + 1).isDigit())
        return false;
    value = text.at(pos).digitValue() * 10 + text.at(pos + 1).digitValue();
    return true;
}

// "a ""b"" c" rest -> a "b" c; a value without a leading quote stays whole.
QString Unquote(const QString& value)
{
    if (!value.startsWith(QLatin1Char('"')))
        return value;
    QString out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('"')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        out += value.at(i);
    }
    return out;
}

TCueSheetFiletype TypeFromEnd(const QString& value)
{
    const QString upper = value.toUpper();
    const std::pair<const char*, TCueSheetFiletype> types[] = {
        {"BINARY", ftBINARY}, {"MOTOROLA", ftMOTOROLA}, {"AIFF", ftAIFF}, {"WAVE", ftWAVE}, {"MP3", ftMP3}};
    for (const auto& [word, type] : types)
        if (upper.endsWith(QLatin1String(word)))
            return type;
    return ftUNKNOWN;
}

void CleanFileName(QString& name, TCueSheetFiletype& type)
{
    name = name.trimmed();
    type = TypeFromEnd(name);
    name = Unquote(name);
}

QString Clean(const QString& value) { return Unquote(value.trimmed()); }

// Values written inside quotes lose their quotes; a line break would end the line early and turn the rest of
// the value into commands, so it becomes a blank.
}  // namespace

QString CueValue(QString value)
{
    value.remove(QLatin1Char('"'));
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

namespace {

// A value written without quotes: one line, whatever the sheet it came from held.
QString CueLine(QString value)
{
    for (QChar& c : value)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return value.trimmed();
}

// Entries of a REM text: each line's first word is its command.
struct TRemEntry {
    qsizetype Start;   // where the command word begins
    qsizetype End;     // the line end (CR LF stays)
};

bool FindRemEntry(const QString& rem, const QString& command, TRemEntry& entry)
{
    qsizetype lineStart = 0;
    while (lineStart <= rem.size()) {
        qsizetype lineEnd = rem.indexOf(kCrLf, lineStart);
        if (lineEnd < 0)
            lineEnd = rem.size();
        qsizetype word = lineStart;
        while (word < lineEnd && rem.at(word).isSpace())
            ++word;
        if (WordAt(rem, word, QLatin1StringView(command.toLatin1())) && word + command.size() <= lineEnd) {
            entry = {word, lineEnd};
            return true;
        }
        if (lineEnd >= rem.size())
            break;
        lineStart = lineEnd + 2;
    }
    return false;
}

QString DecodeSheet(const QByteArray& bytes, TCueEncoding& encoding)
{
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
    bool ascii = true;
    for (char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError()) {
            encoding = TCueEncoding::Utf8;
            return text;
        }
    }
    encoding = TCueEncoding::Ansi;
    return AnsiToUnicode(bytes);
}

QByteArray EncodeSheet(const QString& text, TCueEncoding& encoding)
{
    // A sheet read as 8-bit text that now holds characters the code page lacks would lose them.
    if (encoding == TCueEncoding::Ansi && !IsAnsiRepresentable(text))
        encoding = TCueEncoding::Utf8Bom;
    switch (encoding) {
    case TCueEncoding::Ansi: return UnicodeToAnsi(text);
    case TCueEncoding::Utf8: return text.toUtf8();
    case TCueEncoding::Utf8Bom: return "\xEF\xBB\xBF" + text.toUtf8();
    case TCueEncoding::Utf16LE: return "\xFF\xFE" + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    case TCueEncoding::Utf16BE: return "\xFE\xFF" + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
    }
    return {};
}

}  // namespace

int CueTimeSeconds(const QString& time)
{
    const QStringList parts = time.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2)
        return 0;
    bool okM = false, okS = false;
    const int minutes = parts[0].toInt(&okM);
    const int seconds = parts[1].toInt(&okS);
    // No disc or image lasts a year; anything longer is not a time.
    if (!okM || minutes < 0 || minutes > 999999)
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
    TCueEncoding encoding = TCueEncoding::Ansi;
    const QString text = DecodeSheet(file.readAll(), encoding);
    LoadFromText(text);
    FFileName = fileName;
    FEncoding = encoding;
    return true;
}

void TCueSheet::LoadFromText(const QString& raw)
{
    QString text = raw;
    text.replace(kCrLf, QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), kCrLf);
    Clear();

    TCommand command = cmNone;
    bool inQuotes = false;
    bool header = true;
    bool lineStart = true;       // only blanks seen since the last line end
    bool latestByFile = false;   // the latest track was opened by a FILE line
    bool latestGotTrack = false; // ... and has had its TRACK line
    int index = 0;

    const auto append = [&](QChar c) {
        if (header) {
            switch (command) {
            case cmCatalog: CueHeader.Catalog += c; break;
            case cmCdTextFile: CueHeader.CDTextFile += c; break;
            case cmFile: CueHeader.FileName += c; break;
            case cmPerformer: CueHeader.Performer += c; break;
            case cmRem: CueHeader.REM += c; break;
            case cmSongWriter: CueHeader.SongWriter += c; break;
            case cmTitle: CueHeader.Title += c; break;
            default: break;
            }
            return;
        }
        if (Tracks.isEmpty())
            return;
        TCueTrack& t = Tracks.last();
        switch (command) {
        case cmFile: t.FileName += c; break;
        case cmFlags: t.Flags += c; break;
        case cmIndex: t.Index[size_t(index)] += c; break;
        case cmIsrc: t.ISRC += c; break;
        case cmPerformer: t.Performer += c; break;
        case cmPostgap: t.POSTGAP += c; break;
        case cmPregap: t.PREGAP += c; break;
        case cmRem: t.REM += c; break;
        case cmSongWriter: t.SongWriter += c; break;
        case cmTitle: t.Title += c; break;
        case cmTrack: t.DataType += c; break;
        default: break;
        }
    };

    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            // A quote left open does not swallow the lines after it.
            inQuotes = false;
            lineStart = true;
            append(c);
            ++i;
            continue;
        }
        if (c == QLatin1Char('"') && (i == 0 || text.at(i - 1) != QLatin1Char('\\')))
            inQuotes = !inQuotes;
        // Commands are the first word of a line, so a word such as FILE inside an unquoted title or comment
        // stays part of it.
        if (!inQuotes && lineStart && !IsBlank(c) && c != QLatin1Char('\r')) {
            lineStart = false;
            TCommand found = cmNone;
            for (int k = 0; k <= cmTrack; ++k)
                if (WordAt(text, i, QLatin1StringView(kCommands[k]))) {
                    found = TCommand(k);
                    break;
                }
            const qsizetype after = found == cmNone ? i : i + qsizetype(qstrlen(kCommands[found]));
            if (found == cmFile) {
                header = false;
                // A FILE after a track line names that track's file (gaps appended to the previous file),
                // unless the track has a file already: then it opens the next track.
                if (Tracks.isEmpty() || (latestByFile && latestGotTrack) || !Tracks.last().FileName.trimmed().isEmpty()) {
                    Tracks.append(TCueTrack());
                    latestByFile = true;
                    latestGotTrack = false;
                }
                command = cmFile;
                i = after;
                continue;
            }
            if (found == cmTrack) {
                if (!Tracks.isEmpty() && latestByFile && !latestGotTrack) {
                    latestGotTrack = true;
                    command = cmTrack;
                    i = after;
                    continue;
                }
                int number = 0;
                if (TwoDigits(text, after + 1, number) && number >= 1) {
                    header = false;
                    Tracks.append(TCueTrack());
                    latestByFile = false;
                    latestGotTrack = true;
                    command = cmTrack;
                    i = after;
                    continue;
                }
                found = cmNone;   // not a track line: the word belongs to the current value
            }
            if (found == cmIndex) {
                command = cmIndex;
                i = after;
                int n = 0;
                if (TwoDigits(text, after + 1, n)) {
                    index = n;
                    i = after + 3;
                    if (i < text.size() && IsBlank(text.at(i)))
                        ++i;
                }
                continue;
            }
            if (found != cmNone) {
                command = found;
                i = after;
                continue;
            }
        }
        append(c);
        ++i;
    }

    if (!Tracks.isEmpty()) {
        bool laterFile = false, laterPerformer = false;
        for (int t = 1; t < Tracks.size(); ++t) {
            laterFile = laterFile || !Tracks[t].FileName.trimmed().isEmpty();
            laterPerformer = laterPerformer || !Tracks[t].Performer.trimmed().isEmpty();
        }
        if (!laterFile) {
            CueHeader.FileName = Tracks[0].FileName;
            Tracks[0].FileName.clear();
        }
        if (CueHeader.Performer.trimmed().isEmpty() && !laterPerformer) {
            CueHeader.Performer = Tracks[0].Performer;
            Tracks[0].Performer.clear();
        }
    }

    CleanFileName(CueHeader.FileName, CueHeader.FileType);
    CueHeader.Title = Clean(CueHeader.Title);
    CueHeader.Performer = Clean(CueHeader.Performer);
    CueHeader.SongWriter = Clean(CueHeader.SongWriter);
    CueHeader.CDTextFile = Clean(CueHeader.CDTextFile);
    CueHeader.REM = CueHeader.REM.trimmed();
    CueHeader.Catalog = CueHeader.Catalog.trimmed();
    for (TCueTrack& t : Tracks) {
        CleanFileName(t.FileName, t.FileType);
        t.DataType = t.DataType.trimmed().mid(2).trimmed();
        t.Title = Clean(t.Title);
        t.Performer = Clean(t.Performer);
        t.SongWriter = Clean(t.SongWriter);
        t.Flags = t.Flags.trimmed();
        for (QString& x : t.Index)
            x = x.trimmed();
        t.PREGAP = t.PREGAP.trimmed();
        t.ISRC = t.ISRC.trimmed();
        t.POSTGAP = t.POSTGAP.trimmed();
        if (t.Performer.isEmpty())
            t.Performer = CueHeader.Performer;
    }
}

QString TCueSheet::ToText()
{
    QStringList lines;
    if (Tracks.isEmpty())
        return {};
    const auto allSame = [&](QString TCueTrack::*field) {
        for (const TCueTrack& t : Tracks)
            if (t.*field != Tracks[0].*field)
                return false;
        return true;
    };
    const bool singleFile = allSame(&TCueTrack::FileName);
    if (singleFile && !Tracks[0].FileName.isEmpty()) {
        CueHeader.FileName = Tracks[0].FileName;
        CueHeader.FileType = Tracks[0].FileType;
    }
    const bool samePerformer = allSame(&TCueTrack::Performer);
    const bool sameSongWriter = allSame(&TCueTrack::SongWriter);
    if (samePerformer)
        CueHeader.Performer = Tracks[0].Performer;
    if (sameSongWriter)
        CueHeader.SongWriter = Tracks[0].SongWriter;

    const auto remLines = [&](const QString& rem, const QString& indent) {
        for (const QString& line : rem.split(QLatin1Char('\n'))) {
            const QString entry = line.trimmed();
            if (!entry.isEmpty())
                lines << indent + QStringLiteral("REM ") + entry;
        }
    };
    const auto quoted = [](const QString& keyword, const QString& value) {
        return keyword + QStringLiteral(" \"") + CueValue(value) + QLatin1Char('"');
    };

    remLines(CueHeader.REM, QString());
    if (!CueHeader.Catalog.isEmpty())
        lines << QStringLiteral("CATALOG ") + CueLine(CueHeader.Catalog);
    if (!CueValue(CueHeader.CDTextFile).isEmpty())
        lines << quoted(QStringLiteral("CDTEXTFILE"), CueHeader.CDTextFile);
    if (!CueValue(CueHeader.Performer).isEmpty() && samePerformer)
        lines << quoted(QStringLiteral("PERFORMER"), CueHeader.Performer);
    if (!CueValue(CueHeader.Title).isEmpty())
        lines << quoted(QStringLiteral("TITLE"), CueHeader.Title);
    if (!CueValue(CueHeader.SongWriter).isEmpty() && sameSongWriter)
        lines << quoted(QStringLiteral("SONGWRITER"), CueHeader.SongWriter);
    if (singleFile && !CueHeader.FileName.isEmpty())
        lines << quoted(QStringLiteral("FILE"), CueHeader.FileName) + QLatin1Char(' ') + CueFileTypeWord(CueHeader.FileType);
    for (int i = 0; i < Tracks.size(); ++i) {
        TCueTrack& t = Tracks[i];
        if (!singleFile) {
            if (t.FileName.isEmpty()) {
                t.FileName = CueHeader.FileName;
                t.FileType = CueHeader.FileType;
            }
            lines << quoted(QStringLiteral("FILE"), t.FileName) + QLatin1Char(' ') + CueFileTypeWord(t.FileType);
        }
        lines << QStringLiteral("  TRACK %1 %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(CueLine(t.DataType));
        remLines(t.REM, QStringLiteral("    "));
        // A value of quotes alone is written as nothing: an empty quoted value would read back differently.
        if (!CueValue(t.Title).isEmpty())
            lines << QStringLiteral("    ") + quoted(QStringLiteral("TITLE"), t.Title);
        if (!CueValue(t.Performer).isEmpty())
            lines << QStringLiteral("    ") + quoted(QStringLiteral("PERFORMER"), t.Performer);
        if (!CueValue(t.SongWriter).isEmpty())
            lines << QStringLiteral("    ") + quoted(QStringLiteral("SONGWRITER"), t.SongWriter);
        if (!t.Flags.isEmpty())
            lines << QStringLiteral("    FLAGS ") + CueLine(t.Flags);
        if (!t.PREGAP.isEmpty())
            lines << QStringLiteral("    PREGAP ") + CueLine(t.PREGAP);
        if (!t.ISRC.isEmpty())
            lines << QStringLiteral("    ISRC ") + CueLine(t.ISRC);
        for (int j = 0; j < 100; ++j)
            if (!t.Index[size_t(j)].isEmpty())
                lines << QStringLiteral("    INDEX %1 %2").arg(j, 2, 10, QLatin1Char('0')).arg(CueLine(t.Index[size_t(j)]));
        if (!t.POSTGAP.isEmpty())
            lines << QStringLiteral("    POSTGAP ") + CueLine(t.POSTGAP);
    }
    return lines.join(kCrLf) + kCrLf;
}

bool TCueSheet::SaveToFile(const QString& fileName)
{
    const QString target = fileName.isEmpty() ? FFileName : fileName;
    if (Tracks.isEmpty())
        return true;
    TCueEncoding encoding = FEncoding;
    const QByteArray bytes = EncodeSheet(ToText(), encoding);
    FError.clear();
    if (target.isEmpty() || (QFile::exists(target) && !IsWritableFile(target))) {
        FError = target.isEmpty() ? QStringLiteral("no file name") : QStringLiteral("the file is read-only");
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
