#include "patterns/CueReferences.h"

#include "formats/cue/CueSheet.h"
#include "patterns/SongList.h"
#include "platform/CodePage.h"
#include "platform/FileEdit.h"
#include "platform/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVector>

#include <algorithm>

namespace {

struct TLine {
    QString Text;
    QString End;   // the line break that followed it
};

QVector<TLine> SplitKeepingBreaks(const QString& text)
{
    QVector<TLine> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        qsizetype end = i + 1;
        if (c == QLatin1Char('\r') && end < text.size() && text.at(end) == QLatin1Char('\n'))
            ++end;
        lines.append({text.mid(start, i - start), text.mid(i, end - i)});
        start = end;
        i = end - 1;
    }
    if (start < text.size())
        lines.append({text.mid(start), QString()});
    return lines;
}

QString JoinLines(const QVector<TLine>& lines)
{
    QString text;
    for (const TLine& l : lines)
        text += l.Text + l.End;
    return text;
}

QString FirstWord(const QString& line)
{
    const QString t = line.trimmed();
    qsizetype end = 0;
    while (end < t.size() && !t.at(end).isSpace())
        ++end;
    return t.left(end).toUpper();
}

QString DefaultBreak(const QVector<TLine>& lines)
{
    for (const TLine& l : lines)
        if (!l.End.isEmpty())
            return l.End;
    return QStringLiteral("\r\n");
}

QString ReferenceNamePart(const QString& reference)
{
    const qsizetype sep = qMax(reference.lastIndexOf(QLatin1Char('/')), reference.lastIndexOf(QLatin1Char('\\')));
    return reference.mid(sep + 1);
}

}   // namespace

bool ParseCueFileLine(const QString& line, QString* reference, QString* typeWord)
{
    if (FirstWord(line) != QLatin1String("FILE"))
        return false;
    const QString rest = line.trimmed().mid(4).trimmed();
    QString ref;
    QString type;
    if (rest.startsWith(QLatin1Char('"'))) {
        qsizetype i = 1;
        for (; i < rest.size(); ++i) {
            if (rest.at(i) != QLatin1Char('"'))
                ref += rest.at(i);
            else if (i + 1 < rest.size() && rest.at(i + 1) == QLatin1Char('"'))
                ref += rest.at(++i);
            else
                break;
        }
        type = rest.mid(i + 1).trimmed();
    } else {
        const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '));
        ref = blank < 0 ? rest : rest.left(blank).trimmed();
        type = blank < 0 ? QString() : rest.mid(blank + 1);
    }
    if (reference)
        *reference = ref;
    if (typeWord)
        *typeWord = type;
    return true;
}

QString MakeCueFileLine(const QString& model, const QString& reference)
{
    QString type;
    ParseCueFileLine(model, nullptr, &type);
    qsizetype indent = 0;
    while (indent < model.size() && model.at(indent).isSpace())
        ++indent;
    // A reference built from tags must stay one quoted value on one line.
    QString value = reference;
    for (QChar& c : value)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    value.replace(QLatin1String("\""), QLatin1String("\"\""));
    QString line = model.left(indent) + QStringLiteral("FILE \"") + value + QLatin1Char('"');
    if (!type.isEmpty())
        line += QLatin1Char(' ') + type;
    return line;
}

QString RewriteCueFileReferences(const QString& text, const std::function<QString(const QString&)>& map, int* count)
{
    QVector<TLine> lines = SplitKeepingBreaks(text);
    int changed = 0;
    for (TLine& l : lines) {
        QString ref;
        if (!ParseCueFileLine(l.Text, &ref))
            continue;
        const QString now = map(ref);
        if (now == ref)
            continue;
        l.Text = MakeCueFileLine(l.Text, now);
        ++changed;
    }
    if (count)
        *count = changed;
    return changed ? JoinLines(lines) : text;
}

bool SetCueTrackFileName(QString& text, int index, const QString& reference)
{
    QVector<TLine> lines = SplitKeepingBreaks(text);
    QVector<int> tracks;
    for (int i = 0; i < lines.size(); ++i)
        if (FirstWord(lines[i].Text) == QLatin1String("TRACK"))
            tracks << i;
    if (index < 0 || index >= tracks.size())
        return false;
    const auto isFile = [&](int i) { return FirstWord(lines[i].Text) == QLatin1String("FILE"); };
    const int trackLine = tracks[index];
    int fileLine = -1;
    for (int i = trackLine - 1; i >= 0 && fileLine < 0; --i)
        if (isFile(i))
            fileLine = i;
    bool firstOfFile = fileLine >= 0;
    for (int i = fileLine + 1; firstOfFile && i < trackLine; ++i)
        if (FirstWord(lines[i].Text) == QLatin1String("TRACK"))
            firstOfFile = false;
    bool nextShares = fileLine >= 0 && index + 1 < tracks.size();
    for (int i = trackLine + 1; nextShares && i < tracks[index + 1]; ++i)
        if (isFile(i))
            nextShares = false;
    const QString lineBreak = DefaultBreak(lines);
    const QString model = fileLine >= 0 ? lines[fileLine].Text.trimmed() : QStringLiteral("FILE \"\" WAVE");
    if (nextShares)
        lines.insert(tracks[index + 1], {model, lineBreak});
    if (firstOfFile)
        lines[fileLine].Text = MakeCueFileLine(lines[fileLine].Text, reference);
    else
        lines.insert(trackLine, {MakeCueFileLine(model, reference), lineBreak});
    text = JoinLines(lines);
    return true;
}

// Real sheets are a few kilobytes; anything far beyond is no sheet to rewrite.
constexpr qint64 kMaxCueSheetEditBytes = 16LL * 1024 * 1024;

bool EditCueSheetFile(const QString& cuePath, const std::function<bool(QString& text)>& edit, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Read and written back under one lock, so that another writer's change in between is never undone.
    TFileEdit sheet(cuePath);
    if (!sheet.Open())
        return fail(RussianSystemError(sheet.ErrorString()));
    if (sheet.Size() > kMaxCueSheetEditBytes)
        return fail(QStringLiteral("файл слишком велик для CUE"));
    QIODevice& file = sheet.Content();
    file.seek(0);
    const QByteArray bytes = file.read(sheet.Size());
    if (bytes.size() != sheet.Size())
        return fail(file.errorString());

    // Decoded and encoded as the sheet reader and writer do, so that an 8-bit sheet keeps its own code page.
    TCueEncoding encoding = TCueEncoding::Ansi;
    int codePage = 0;
    QString text = DecodeCueSheetBytes(bytes, encoding, codePage);
    // Pure ASCII tells nothing of its encoding: new text goes into the 8-bit code page where it fits.
    if (encoding == TCueEncoding::Utf8 &&
        std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
        encoding = TCueEncoding::Ansi;
    if (EncodeCueSheetText(text, encoding, codePage) != bytes)
        return fail(QStringLiteral("текст CUE нельзя записать обратно без изменений в его кодировке"));
    const QString before = text;
    if (!edit(text))
        return fail(QStringLiteral("в CUE нет такого трека"));
    if (text == before)
        return true;
    // A new name the code page lacks: the whole sheet moves to UTF-8, marked so readers know.
    const QByteArray out = EncodeCueSheetText(text, encoding, codePage);
    if (!sheet.BeginRewrite() || !sheet.Append(out) || !sheet.EndRewrite() || !sheet.Commit())
        return fail(RussianSystemError(sheet.ErrorString()));
    return true;
}

bool UpdateCueSheetReferences(const QString& cuePath, const QHash<QString, QString>& renamed, QString* error,
                              int* count)
{
    const QDir folder = QFileInfo(cuePath).absoluteDir();
    QHash<QString, QString> byPath;
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it)
        byPath.insert(QDir::cleanPath(QFileInfo(it.key()).absoluteFilePath()), FileNameOnly(it.value()));
    int changed = 0;
    const auto map = [&](const QString& ref) {
        QString native = ref;
        native.replace(QLatin1Char('\\'), QLatin1Char('/'));   // sheets written on other systems
        const auto it = byPath.constFind(QDir::cleanPath(folder.absoluteFilePath(native)));
        if (it == byPath.cend())
            return ref;
        return ref.left(ref.size() - ReferenceNamePart(ref).size()) + it.value();
    };
    const bool ok = EditCueSheetFile(
        cuePath,
        [&](QString& text) {
            text = RewriteCueFileReferences(text, map, &changed);
            return true;
        },
        error);
    if (count)
        *count = ok ? changed : 0;
    return ok;
}

bool SetCueSheetTrackFile(const QString& cuePath, int index, const QString& reference, QString* error)
{
    return EditCueSheetFile(
        cuePath, [&](QString& text) { return SetCueTrackFileName(text, index, reference); }, error);
}
