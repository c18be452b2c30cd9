#include "patterns/SongList.h"

#include "patterns/PatternEngine.h"
#include "platform/CodePage.h"
#include "platform/FileEdit.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

TSongListRows RowsForSongs(const TSongs& songs, const QVector<int>& selected)
{
    TSongListRows rows;
    for (int i = 0; i < songs.Count(); ++i)
        rows.append({i, selected.contains(i)});
    return rows;
}

TSongListRows AllSelected(const TSongs& songs)
{
    TSongListRows rows;
    for (int i = 0; i < songs.Count(); ++i)
        rows.append({i, true});
    return rows;
}

bool HasSong(const TSongs& songs, const TListRow& row) { return row.Song >= 0 && row.Song < songs.Count(); }

bool LoadTextLines(const QString& fileName, QStringList& lines, QString* error)
{
    QFile file(fileName);
    if (!OpenRegularFile(file, error))
        return false;
    const QByteArray bytes = file.readAll();
    QString text;
    if (const auto bomEncoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bomEncoding);
        text = decoder(bytes);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8);
        text = utf8(bytes);
        if (utf8.hasError())
            text = AnsiToUnicode(bytes);
    }
    lines = SplitTextLines(text);
    return true;
}

QString RussianSystemError(const QString& reason)
{
    static const struct {
        int Code;
        const char* Text;
    } kTexts[] = {
        {EEXIST, "Файл с таким именем уже существует"},
        {ENOENT, "Файл или папка не найдены"},
        {EACCES, "Отказано в доступе"},
        {EPERM, "Операция не разрешена"},
        {EROFS, "Файловая система доступна только для чтения"},
        {ENOTEMPTY, "Папка не пуста"},
        {EBUSY, "Файл или папка заняты"},
        {EXDEV, "Нельзя переместить на другой диск"},
        {ENAMETOOLONG, "Слишком длинное имя"},
        {ENOSPC, "На диске нет места"},
        {EISDIR, "Это папка"},
        {ENOTDIR, "Часть пути не является папкой"},
        {EINVAL, "Недопустимое имя"},
        {EIO, "Ошибка ввода-вывода"},
    };
    // The system's texts follow the locale; compare with what it says now for each code.
    for (const auto& t : kTexts) {
        if (reason == QString::fromLocal8Bit(std::strerror(t.Code)))
            return QString::fromUtf8(t.Text);
    }
    return reason;
}
