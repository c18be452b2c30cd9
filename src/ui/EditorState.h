// The tag editor's work without its widgets: which song field each editor field holds, expanding the typed
// patterns for each selected song (preview and save), and the save batch with its one error list.
#pragma once

#include "metadata/Song.h"
#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

enum TEditorField {
    efNumber, efTitle, efArtist, efAlbum, efYear, efGenre,
    efComment, efComposer, efCopyright, efURL, efEncoder, efLyrics,
    efCount
};

// The song field an editor field edits.
QString TSong::*EditorFieldMember(TEditorField field);
// The list column the field previews (1 track .. 6 genre), 0 for none; its sub-item is column - 1.
int EditorFieldColumn(TEditorField field);
// Fields whose typed text is a pattern expanded for each song.
inline bool IsPatternField(TEditorField field) { return EditorFieldColumn(field) > 0; }
// The placeholder a field shows when the selected songs' values differ ("<title>", "<comment>"); written
// back, it stands for each song's own value.
QString EditorFieldToken(TEditorField field);

// The standard genre names of the drop-down, sorted without regard to case.
QStringList StandardGenres();

// The value of a pattern field for the k-th selected song: Text expanded for the song, or for web entry k
// when the text names a "fromweb" token and web results exist.
QString FieldValueForSong(const QString& text, const TSong& song, const TSongs& fromWeb, int k);

// What the fields hold when "Сохранить" is pressed: the text of each field and whether it is written.
struct TEditorValues {
    QString Text[efCount];
    bool Editing[efCount] = {};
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

// The save batch over the selected songs (indices into Songs, in list order). Successful songs are
// stored back into Songs. KnownGenre tells whether the drop-down already holds a genre; CollectGenres
// turns the collection of new genres on.
TEditorSaveResult SaveEditorSongs(const QVector<int>& selected, TSongs& songs, const TEditorValues& values,
                                  const TSongs& fromWeb, const TEditorWriter& writer, TProgressSink& progress,
                                  bool collectGenres, const std::function<bool(const QString&)>& knownGenre);

// The writer of each source: files through WriteSong, cue tracks through WriteCueTrack.
TEditorWriter FileWriter();
TEditorWriter CueTrackWriter();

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
