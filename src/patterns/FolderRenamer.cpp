#include "patterns/FolderRenamer.h"

#include "metadata/SongIO.h"
#include "patterns/PatternEngine.h"
#include "patterns/SafeRename.h"
#include "patterns/SongList.h"
#include "platform/FileUtils.h"
#include "platform/StringFileList.h"
#include "platform/UndoJournal.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kMain = QStringLiteral("Main");

}   // namespace

QString TFolderRenamer::ResolveFolder(const QString& folder)
{
    const QString path = NormalizePath(folder);
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

bool TFolderRenamer::SongReads(const TSong& song)
{
    if (song.Performance.Duration > 0 || song.Performance.SampleRate.toInt() > 0)
        return true;
    for (const QString& field : {song.Track, song.Title, song.Artist, song.Album, song.Year, song.Genre, song.Comment,
                                 song.Composer, song.Band})
        if (!field.isEmpty())
            return true;
    return false;
}

bool TFolderRenamer::FirstReadableSong(const QString& folder, TSong& song)
{
    TStringFileList list;
    list.SetMask(AudioFileMask());
    list.SetDirectory(folder);
    for (int i = 0; i < list.Count(); ++i) {
        TSongs songs;
        AddFileToSongs(QDir(folder).filePath(list[i]), songs);
        if (SongReads(songs[0])) {
            song = songs[0];
            return true;
        }
    }
    return false;
}

QString TFolderRenamer::Refusal() const
{
    if (FTyped || !FMask.contains(QLatin1Char('<')))
        return QString();
    QString empty = ExpandPattern(FMask, TSong());
    ReplaceNotAdmissible(empty, FReplaceSymbol);
    QString filled = ExpandPattern(FMask, FSong);
    ReplaceNotAdmissible(filled, FReplaceSymbol);
    if (filled != empty)
        return QString();
    return QStringLiteral("поля маски пусты в тегах песни");
}

TFolderRenamer::TFolderRenamer(const TSong& song, const TIniDocument& ini) : FSong(song)
{
    const QString symbol = ini.ReadString(kMain, QStringLiteral("RSymbol"), QStringLiteral("_"));
    FReplaceSymbol = symbol.isEmpty() || IsNotAdmissibleChar(symbol.at(0)) ? QLatin1Char('_') : symbol.at(0);
    FMask = ini.ReadString(kMain, QStringLiteral("MaskDir"));
    Compute();
}

bool TFolderRenamer::SetReplaceSymbol(const QString& answer, TIniDocument* ini, QString* message)
{
    if (answer.isEmpty() || answer == QString(FReplaceSymbol))
        return true;
    if (IsNotAdmissibleChar(answer.at(0)) || answer.at(0).unicode() < 32 || answer.at(0).isSurrogate()) {
        if (message)
            *message = QStringLiteral("Введен не допустимый символ. Будет присвоен символ \"") + FReplaceSymbol +
                       QLatin1Char('"');
        return false;
    }
    FReplaceSymbol = answer.at(0);
    if (ini)
        ini->WriteString(kMain, QStringLiteral("RSymbol"), QString(FReplaceSymbol));
    Compute();
    return true;
}

void TFolderRenamer::SetMask(const QString& mask)
{
    FMask = mask;
    Compute();
}

void TFolderRenamer::Compute()
{
    FTyped = false;
    FNewName = ExpandPattern(FMask, FSong);
    ReplaceNotAdmissible(FNewName, FReplaceSymbol);
}

void TFolderRenamer::SetNewName(const QString& typed)
{
    FNewName = typed;
    FTyped = true;
    ReplaceNotAdmissible(FNewName, FReplaceSymbol);
}

void TFolderRenamer::AppendEnding(const QString& ending)
{
    Compute();
    QString e = ending;
    e.remove(QLatin1Char('&'));
    if (!e.isEmpty())
        FNewName += QLatin1Char(' ') + e;
}

QStringList TFolderRenamer::Endings()
{
    return {QStringLiteral("[Remastered]"),  QStringLiteral("[Single]"), QStringLiteral("[EP]"),
            QStringLiteral("[Remix]"),       QStringLiteral("[Demo]"),   QStringLiteral("[Cover]"),
            QStringLiteral("[Compilation]"), QStringLiteral("[Live]")};
}

bool TFolderRenamer::Rename(QString& folder, TIniDocument* ini, QString* error)
{
    TUndoBatch undo(QStringLiteral("Переименование папки"));
    // A folder left under a temporary name would be lost to its user: a kill part-way is taken back.
    undo.RollBackIfInterrupted();
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Ошибка ") + why;
        return false;
    };
    const QString refusal = Refusal();
    if (!refusal.isEmpty())
        return fail(refusal);
    const QString name = FNewName.trimmed();
    // The name is one component: separators were replaced, and "." or ".." would leave the folder's place.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return fail(QStringLiteral("новое имя пусто"));
    for (QChar c : name)
        if (IsNotAdmissibleChar(c) || c.unicode() < 32)
            return fail(QStringLiteral("в новом имени есть символ, недопустимый в имени папки"));
    const QString old = ResolveFolder(folder);
    if (old.isEmpty())
        return fail(QStringLiteral("папка не найдена"));
    if (IsDriveRoot(old))
        return fail(QStringLiteral("корневую папку переименовать нельзя"));
    const QString parent = ParentFolderPath(old);
    const QString target = parent + name;
    QString reason;
    if (target != old) {
        // Leave the folder before moving it, as a browser sitting inside it would.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(parent);
        bool moved = false;
        if (IsSameFile(old, target)) {
            // Only the letter case changes on a file system that ignores it: pass through a free name.
            const QString temp = UniqueFileName(parent + QStringLiteral(".lyrevane-rename.tmp"));
            moved = RenameNoReplace(old, temp, &reason);
            if (moved && !RenameNoReplace(temp, target, &reason)) {
                RenameNoReplace(temp, old);
                moved = false;
            }
        } else {
            moved = RenameNoReplace(old, target, &reason);
        }
        if (!moved) {
            QDir::setCurrent(previous);
            return fail(RussianSystemError(reason));
        }
        QDir::setCurrent(target);
    }
    folder = target + PathSeparator();
    if (ini)
        ini->WriteString(kMain, QStringLiteral("MaskDir"), FMask);
    return true;
}
