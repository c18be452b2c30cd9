// The tag editor's work without its widgets: which song field each editor field holds, expanding the typed
// patterns for each selected song (preview and save), the save batch with its one error list and the cover
// of each saved song, lyrics as text files, and how the covers of several songs compare.
#pragma once

#include "metadata/CoverPicture.h"
#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "platform/Progress.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QImage;

enum TEditorField {
    efNumber,
    efTitle,
    efArtist,
    efAlbum,
    efYear,
    efGenre,
    efComment,
    efComposer,
    efCopyright,
    efURL,
    efEncoder,
    efBand,   // the album artist
    efDisc,   // the disc number with its total: "1/2"
    efLyrics,
    efCount
};

// The song field an editor field edits (the disc field also sets the disc total).
QString TSong::*EditorFieldMember(TEditorField field);
// The list column the field previews (1 track .. 6 genre), 0 for none; its sub-item is column - 1. The
// album artist and disc preview in the song list's field columns instead.
int EditorFieldColumn(TEditorField field);
// Fields whose typed text is a pattern expanded for each song.
bool IsPatternField(TEditorField field);
// The placeholder a field shows when the selected songs' values differ ("<title>", "<comment>"); written
// back, it stands for each song's own value.
QString EditorFieldToken(TEditorField field);
// The total a number field (the track's, the disc's) shows after its "/", or null for other fields.
QString TSong::*EditorFieldTotal(TEditorField field);
// The text a field shows for a song: the member, or for the track and the disc "N/M" of the number and its
// total.
QString EditorFieldValue(const TSong& song, TEditorField field);
// Stores a field's text into the song: the track's or the disc's "N/M" sets the number and its total ("2"
// alone leaves no total, as the field then shows none).
void SetEditorFieldValue(TSong& song, TEditorField field, const QString& text);

// The standard genre names of the drop-down, sorted without regard to case.
QStringList StandardGenres();

// The value of a pattern field for the k-th selected song: Text expanded for the song, or for web entry k
// when the text names a "fromweb" token and web results exist.
QString FieldValueForSong(const QString& text, const TSong& song, const TSongs& fromWeb, int k);

// What a save does to the cover of each song it writes.
enum TCoverChange { ccKeep, ccWrite, ccDelete };

// What the fields hold when "Сохранить" is pressed: the text of each field and whether it is written, and
// the cover page's decision with the picture a write stores.
struct TEditorValues {
    QString Text[efCount];
    bool Editing[efCount] = {};
    TCoverChange Cover = ccKeep;
    TCoverPicture Picture;
    // False when only the page "Все поля" was changed: the song's fields are not written again.
    bool WriteTags = true;
    // The raw field changes of each song (by index into the songs), and why a song's fields cannot be
    // changed (they could not be read).
    QHash<int, TTagFieldEdits> FieldEdits;
    QHash<int, QString> FieldFailures;
};

// The song as it will be saved: fields being written overwritten, pattern fields expanded for song k; a
// field of plain text that still holds its placeholder keeps the song's own value.
TSong ApplyEditorValues(const TSong& song, const TEditorValues& values, const TSongs& fromWeb, int k);

struct TEditorSaveResult {
    QString Errors;   // "\r\n" + name + " (" + reason + ")" per failed song
    int Written = 0;
    bool Stopped = false;
    QStringList NewGenres;   // genres of saved songs the drop-down does not know yet
    bool Ok() const { return Errors.isEmpty(); }
};

// Writes one song; true on success, else Reason says why. Index is the song's place in the array.
using TEditorWriter = std::function<bool(int index, const TSong& song, QString* reason)>;
// Writes (ccWrite, storing Picture) or deletes (ccDelete) the cover of one song just written.
using TEditorCoverWriter = std::function<bool(int index, const TSong& song, TCoverChange change,
                                              const TCoverPicture& picture, QString* reason)>;
// Applies raw field changes to one song's file; on success Song becomes what the file now holds.
using TEditorFieldsWriter = std::function<bool(int index, TSong& song, const TTagFieldEdits& edits, QString* reason)>;

// The save batch over the selected songs (indices into Songs, in list order). Successful songs are
// stored back into Songs. KnownGenre tells whether the drop-down already holds a genre; CollectGenres
// turns the collection of new genres on. Unless Values keep the covers, each song written has its cover
// written or deleted by CoverWriter right after; a song whose cover fails is reported like a failed song
// (its tags stay written). The raw field changes of a song go after its tags, through FieldsWriter.
// Tags, covers and fields of the whole save are one undo batch.
TEditorSaveResult SaveEditorSongs(const QVector<int>& selected, TSongs& songs, const TEditorValues& values,
                                  const TSongs& fromWeb, const TEditorWriter& writer, TProgressSink& progress,
                                  bool collectGenres, const std::function<bool(const QString&)>& knownGenre,
                                  const TEditorCoverWriter& coverWriter = {},
                                  const TEditorFieldsWriter& fieldsWriter = {});

// The writer of each source: files through WriteSong, cue tracks through WriteCueTrack.
TEditorWriter FileWriter();
TEditorWriter CueTrackWriter();
// Covers of files through WriteCover and DeleteCover; the JPEG bytes of the picture are stored as they are.
TEditorCoverWriter FileCoverWriter();
// Raw fields of files through WriteTagFields; the song is read again afterwards.
TEditorFieldsWriter FileFieldsWriter();

// The cover page's caption for a picture: "Нет обложки" or "Обложка 600x600".
QString CoverCaption(const TCoverPicture& picture);
// What a save does with the covers: nothing unless the cover check box is ticked; then the picture, or its
// removal when there is none.
TCoverChange CoverChangeFor(bool ticked, const TCoverPicture& picture);
// The quick choices of the cover page: the picture files beside SongFile that IsCoverPictureFileName takes,
// sorted, full paths.
QStringList FolderPictures(const QString& songFile);
// Picture files the cover page takes, by extension (opened or dropped).
bool IsCoverPictureFileName(const QString& fileName);
// Loads a picture as the cover. A JPEG is kept byte for byte; a PNG, GIF, BMP or WebP picture is encoded to
// JPEG once, here (what is transparent becomes white), so that every file later gets the same bytes. False,
// with Picture unchanged and Error saying why, for anything else.
bool LoadCoverPictureBytes(const QByteArray& bytes, const QString& name, TCoverPicture& picture, QString* error);
bool LoadCoverPictureFile(const QString& path, TCoverPicture& picture, QString* error);
bool LoadCoverPictureImage(const QImage& image, TCoverPicture& picture);
// The cover's pixels as an image; a null image for an empty picture or one whose pixels fall short.
QImage CoverImage(const TCoverPicture& picture);

// Lyrics read from a text file: by its byte-order mark, else as UTF-8 when the bytes are valid UTF-8, else
// in the 8-bit code page. Lines are separated by CR LF, as in the song fields; one final line break goes.
QString LyricsFromText(const QByteArray& bytes);
// A lyrics text file: UTF-8 without byte-order mark, every line ended by LF.
QByteArray LyricsToText(const QString& lyrics);
// The name (without folder) a song's lyrics file gets: the song file's name with ".txt", or
// "artist - title.txt" for VK songs, whose characters a file name may not hold become "_".
QString LyricsFileName(const TSong& song, TInterfaceMode mode);
// Writes the stored lyrics of the selected songs into Folder, one file each (songs without lyrics give
// none); a name an earlier song of the same call took (the tracks of one cue sheet) gets " (2)", " (3)"...
// Returns the number of files written; each failure adds "\r\n" + file name + " (" + reason + ")".
int SaveLyricsFiles(const QString& folder, const TSongs& songs, const QVector<int>& selected, TInterfaceMode mode,
                    QString* errors);

// How the covers of several selected files compare with the first one's. The files are read one at a time
// (Step), so that a long selection never stops the window; the shared picture is left as it was.
enum TCoverAgreement { caUnknown, caAllSame, caSomeDiffer, caNoneHasOne };
class TCoverSurvey {
public:
    void Start(const QStringList& files);
    void Stop() { FFiles.clear(); }
    bool Running() const { return FNext < FFiles.size(); }
    // Reads the next file's cover.
    void Step();
    int Position() const { return int(FNext); }
    int Count() const { return int(FFiles.size()); }
    // caUnknown until every file was read or a difference settled it.
    TCoverAgreement Agreement() const;

private:
    QStringList FFiles;
    qsizetype FNext = 0;
    QByteArray FFirst;   // the first file's cover, empty for none
    bool FDiffer = false;
    bool FDone = false;
};
// The cover page's line about several files' covers ("" while nothing is known).
QString CoverAgreementText(TCoverAgreement agreement);

// The information panel's many-values rule: empty, then the first value, then "(несколько значений)"
// as soon as a differing value comes.
QString InfoValue(const QString& folded, const QString& value);

// The information panel for the selected songs: (label, value) lines in display order.
struct TInfoLine {
    QString Label;
    QString Value;
};
QVector<TInfoLine> SongInfoLines(const TSongs& songs, const QVector<int>& selected);
// "123.50" for 123.456 MB: four significant digits, two decimals.
QString FormatMegabytes(double megabytes);
