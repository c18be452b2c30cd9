#include "patterns/FailureText.h"

#include "patterns/SongList.h"

#include <QRegularExpression>
#include <QVector>

namespace {

struct TFailureText {
    const char* English;   // %1, %2 stand for any text
    const char* Russian;
};

// Every text the tag writers, the file-edit layer and the song readers put into an error.
constexpr TFailureText kTexts[] = {
    {"a chunk offset points into the \"moov\" atom", "смещение блока указывает внутрь атома \"moov\""},
    {"a chunk-offset table is damaged", "таблица смещений блоков повреждена"},
    {"a cue sheet holds at most %1 tracks", "cue-файл вмещает не больше %1 треков"},
    {"a picture exceeds the 16 MiB a FLAC block can hold", "картинка больше 16 МБ, которые вмещает блок FLAC"},
    {"all items are empty", "все поля пусты"},
    {"an Ogg FLAC mapping version other than 1", "версия упаковки Ogg FLAC не 1"},
    {"an atom would exceed 4 GiB", "атом стал бы больше 4 ГБ"},
    {"cannot create a temporary file beside the file", "не удалось создать временный файл рядом с файлом"},
    {"cannot create a temporary file in %1", "не удалось создать временный файл в %1"},
    {"cannot give the new file the owner of the old one", "не удалось передать новому файлу владельца старого"},
    {"cannot give the new file the permissions of the old one", "не удалось передать новому файлу права старого"},
    {"cannot lock the file", "не удалось заблокировать файл"},
    {"cannot open the file", "не удалось открыть файл"},
    {"cannot read the ASF header", "не удалось прочитать заголовок ASF"},
    {"cannot read the \"moov\" atom", "не удалось прочитать атом \"moov\""},
    {"cannot read the item list", "не удалось прочитать список тегов"},
    {"cannot write the edit journal in %1", "не удалось записать журнал изменений в %1"},
    {"chunk offsets could not be corrected", "не удалось исправить смещения блоков"},
    {"error while examining the file", "ошибка при разборе файла"},
    {"finishing an interrupted edit failed", "не удалось завершить прерванное изменение"},
    {"fragmented MP4 files cannot grow their \"moov\"", "во фрагментированном MP4 атом \"moov\" не может расти"},
    {"neither Ogg Vorbis nor Ogg Opus", "не Ogg Vorbis и не Ogg Opus"},
    {"neither an Ogg Vorbis, Opus nor FLAC stream, or its comment header is damaged",
     "не поток Ogg Vorbis, Opus или FLAC, или его заголовок комментариев повреждён"},
    {"no MP4 audio in the file", "в файле нет звука MP4"},
    {"no media data (\"mdat\")", "нет данных (\"mdat\")"},
    {"no readable \"moov\" atom", "нет читаемого атома \"moov\""},
    {"the movie has no sound track", "в ролике нет звуковой дорожки"},
    {"no MPEG audio in the file", "в файле нет звука MPEG"},
    {"no audio", "нет звука"},
    {"no Data Object after the ASF header", "после заголовка ASF нет объекта данных"},
    {"the ASF header describes no audio stream", "заголовок ASF не описывает звуковой поток"},
    {"no exclusive access to the file", "нет исключительного доступа к файлу"},
    {"no file name", "нет имени файла"},
    {"no new content is being written", "новое содержимое не записывается"},
    {"no picture", "нет картинки"},
    {"no tag found", "тег не найден"},
    {"no track %1 in the cue sheet", "в cue-файле нет трека %1"},
    {"not a FLAC file, or its metadata is damaged", "не файл FLAC, или его метаданные повреждены"},
    {"not a Monkey's Audio file (no readable \"MAC \" header)",
     "не файл Monkey's Audio (нет читаемого заголовка \"MAC \")"},
    {"not a WAVE file (no RIFF/WAVE header)", "не файл WAVE (нет заголовка RIFF/WAVE)"},
    {"not a WMA file", "не файл WMA"},
    {"no ASF header", "нет заголовка ASF"},
    {"not a regular file", "не обычный файл"},
    {"not an AIFF file (no FORM/AIFF header)", "не файл AIFF (нет заголовка FORM/AIFF)"},
    {"not an MP4 file", "не файл MP4"},
    {"it does not start with \"ftyp\"", "он не начинается с \"ftyp\""},
    {"not this format or damaged", "другой формат или файл повреждён"},
    {"nothing to write", "нечего записывать"},
    {"reading the file failed", "не удалось прочитать файл"},
    {"replacing the file failed", "не удалось заменить файл"},
    {"the ASF header claims %1 bytes, more than the %2 MiB a song's header may have",
     "заголовок ASF заявляет %1 байт, больше %2 МБ, допустимых для заголовка песни"},
    {"the ASF header claims more bytes than the file has", "заголовок ASF заявляет больше байт, чем есть в файле"},
    {"the ASF header has no %1 Object", "в заголовке ASF нет объекта %1"},
    {"the ASF header is damaged", "заголовок ASF повреждён"},
    {"the ID3 chunk runs past the end of the file", "блок ID3 выходит за конец файла"},
    {"the ID3v1 tag could not be written", "не удалось записать тег ID3v1"},
    {"the ID3v2 tag claims more bytes than the file has", "тег ID3v2 заявляет больше байт, чем есть в файле"},
    {"the Ogg check program could not be started", "не удалось запустить программу проверки Ogg"},
    {"the \"moov\" atom is too large", "атом \"moov\" слишком велик"},
    {"the atoms around the item list are damaged", "атомы вокруг списка тегов повреждены"},
    {"the change could not be recorded for undo", "изменение не удалось записать в журнал отмены"},
    {"the comments exceed the 16 MiB a FLAC block can hold", "комментарии больше 16 МБ, которые вмещает блок FLAC"},
    {"the container is neither WAVE nor AIFF", "контейнер не WAVE и не AIFF"},
    {"the container is too short", "контейнер слишком короткий"},
    {"the edit journal %1 cannot be read", "не удалось прочитать журнал изменений %1"},
    {"the file could not be read", "не удалось прочитать файл"},
    {"the file could not grow; it is as it was", "файл не удалось увеличить; он остался прежним"},
    {"the file ended before the expected size", "файл кончился раньше ожидаемого размера"},
    {"the file is being changed by another program", "файл изменяет другая программа"},
    {"the file is empty", "файл пуст"},
    {"the file is larger than %1, too large for a cue sheet", "файл больше %1, слишком велик для cue-файла"},
    {"the file is missing or cannot be opened", "файл не найден или не открывается"},
    {"the file is not open for a change", "файл не открыт для изменения"},
    {"the file is read-only", "файл только для чтения"},
    {"the file is shorter than its layout says", "файл короче, чем следует из его структуры"},
    {"the file keeps being replaced by another program", "другая программа всё время заменяет файл"},
    {"the file would grow past 4 GiB", "файл стал бы больше 4 ГБ"},
    {"the item list is too large", "список тегов слишком велик"},
    {"the media would move beyond the reach of 32-bit chunk offsets",
     "звук сместился бы дальше, чем достают 32-битные смещения блоков"},
    {"the sheet would be larger than %1, too large for a cue sheet",
     "лист стал бы больше %1, слишком велик для cue-файла"},
    {"the tag was read without its pictures", "тег прочитан без картинок"},
    {"unsupported variant of the format", "неподдерживаемый вариант формата"},
    {"unsupported version or not this format", "неподдерживаемая версия или другой формат"},
    {"unusual Ogg FLAC page layout; the file is left unchanged",
     "необычное расположение страниц Ogg FLAC; файл оставлен без изменений"},
    {"unusual Ogg page layout; the file is left unchanged",
     "необычное расположение страниц Ogg; файл оставлен без изменений"},
    {"write cancelled", "запись отменена"},
    {"write error", "ошибка записи"},
    {"writing the file failed; it is as it was", "не удалось записать файл; он остался прежним"},
    {"writing the file failed", "не удалось записать файл"},
    {"writing the new file failed", "не удалось записать новый файл"},
    {"its new content is kept in %1 and is written into it at the next start of the program",
     "его новое содержимое сохранено в %1 и будет записано в него при следующем запуске программы"},
    {"the file is too large", "файл слишком велик"},
    {"format not supported", "формат не поддерживается"},
};

struct TCompiled {
    QRegularExpression English;
    QString Russian;
};

const QVector<TCompiled>& CompiledTexts()
{
    static const QVector<TCompiled> compiled = [] {
        QVector<TCompiled> list;
        for (const TFailureText& t : kTexts) {
            // The placeholders become lazy groups; everything else matches literally.
            const QString english = QString::fromUtf8(t.English);
            QString pattern;
            qsizetype from = 0;
            for (qsizetype at = english.indexOf(QLatin1Char('%')); at >= 0;
                 at = english.indexOf(QLatin1Char('%'), from)) {
                pattern += QRegularExpression::escape(english.mid(from, at - from)) + QStringLiteral("(.+?)");
                from = at + 2;
            }
            pattern += QRegularExpression::escape(english.mid(from));
            list.append({QRegularExpression(QRegularExpression::anchoredPattern(pattern)),
                         QString::fromUtf8(t.Russian)});
        }
        return list;
    }();
    return compiled;
}

}   // namespace

QString RussianFailureText(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    for (const TCompiled& t : CompiledTexts()) {
        const QRegularExpressionMatch match = t.English.match(trimmed);
        if (!match.hasMatch())
            continue;
        // Arguments are names, sizes or further reasons; only reasons change.
        QString russian = t.Russian;
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            russian.replace(QStringLiteral("%%1").arg(i), RussianSystemError(match.captured(i)));
        return russian;
    }
    // "what failed: why" and "one; another" chains, each part on its own.
    for (const QString& separator : {QStringLiteral("; "), QStringLiteral(": ")}) {
        const qsizetype at = trimmed.indexOf(separator);
        if (at > 0)
            return RussianFailureText(trimmed.left(at)) + separator +
                   RussianFailureText(trimmed.mid(at + separator.size()));
    }
    return RussianSystemError(trimmed);
}
