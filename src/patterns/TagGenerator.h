// Filling the tags of the selected songs from text: from their file names, from a string built out of
// their own tags, or from the lines of a text file. Holds the page's state, computes its preview and
// writes it, with no widget.
#pragma once

#include "patterns/ReplaceRules.h"
#include "patterns/SongList.h"
#include "platform/Progress.h"

#include <functional>

enum TTagSourcePage { tpFileName = 0, tpFromTag = 1, tpImport = 2 };

// One row of the preview: the first column and the song as it would be saved.
struct TTagPreviewRow {
    int Song = -1;
    QString Caption;
    TSong Result;
};

class TTagGenerator {
public:
    explicit TTagGenerator(const TIniDocument* rules = nullptr) : FRules(rules) {}

    TTagSourcePage Page = tpFileName;
    QString FileMask;     // page "Имя файла": the mask applied to the file name
    QString TagPattern;   // page "Из тега": the pattern that builds the string
    QString TagMask;      // page "Из тега": the mask applied to that string
    QString ImportMask;   // page "Импорт": the mask applied to each line
    TInterfaceMode Mode = imFiles;
    // Writes one song into its place outside a file (a cue sheet track, a player's track); the song's index
    // in the array is given. Files are written with WriteSong.
    std::function<bool(int song, const TSong& result)> WriteOther;

    TRuleSelection& Rules() { return FRules; }
    const TRuleSelection& Rules() const { return FRules; }

    // The pages offered for a source: all three, or without "Имя файла" for a player's songs.
    static QStringList PageCaptions(TInterfaceMode mode);
    // The page a button of the segmented control selects; each source switch selects the first button.
    static TTagSourcePage PageForButton(TInterfaceMode mode, int button);

    bool LoadImportFile(const QString& fileName, QString* error = nullptr);
    void SetImportLines(const QStringList& lines, const QString& fileName = QString());
    bool HasImport() const { return FImportLoaded; }

    QString ActiveMask() const;
    // The first column's caption: "Имя", "Строка из тега" or "Текстовый файл " + the file's name.
    QString ColumnCaption() const;

    // One row per list row with a song, in list order; unselected rows show their songs unchanged.
    QVector<TTagPreviewRow> Preview(const TSongs& songs, const TSongListRows& rows) const;
    // Writes the previewed fields of the selected songs; on success the song in the array takes them.
    // Failures are collected with the file names; FailureMessage gives the one box text.
    TBatchResult Save(TSongs& songs, const TSongListRows& rows, TProgressSink& progress) const;
    static QString FailureMessage(const TBatchResult& result)
    {
        return QStringLiteral("Не удалось сохранить ") + result.ErrorText;
    }

private:
    TRuleSelection FRules;
    QStringList FImportLines;
    QString FImportFile;
    bool FImportLoaded = false;
};

// A caption cut like a file name: only what follows its last separator or ":" remains, and the text from
// the last dot after that on is removed.
QString ReduceLikeFileName(const QString& caption);
