// Giving the selected songs new file names built from their tags (or taken from a text file's lines),
// cleaned by rules, case, the replacement symbol, code-page folding and cutting; and the renaming
// itself. On a cue sheet it rewrites the sheet's file references instead. No widget here.
#pragma once

#include "patterns/ReplaceRules.h"
#include "patterns/SongList.h"
#include "platform/Progress.h"

#include <QChar>
#include <QHash>
#include <functional>

enum TRenamePage { rpFromTag = 0, rpImport = 1, rpCue = 2 };

class TRenameGenerator {
public:
    explicit TRenameGenerator(const TIniDocument* rules = nullptr) : FRules(rules) {}

    TRenamePage Page = rpFromTag;
    QString Mask;
    int TrackWidth = 2;   // 1 "x", 2 "0x", 3 "00x"
    QChar ReplaceSymbol = QLatin1Char('_');
    bool UnicodeChars = true;   // false: fold names through the 8-bit code page
    bool CutName = false;
    int CutLength = 127;   // 1..255
    TInterfaceMode Mode = imFiles;
    // On a cue sheet: gives track Song (its index) the new reference and saves the sheet.
    std::function<bool(int song, const QString& reference, QString* error)> SetCueReference;
    // On a cue sheet: the sheet's folder. The songs name their audio files in full; the captions show the
    // references as the sheet stores them (relative to it), and a new reference is resolved from it.
    QString CueFolder;
    // Cue sheets whose references follow the renamed files (kept consistent after the renaming).
    QStringList CueSheets;

    TRuleSelection& Rules() { return FRules; }
    const TRuleSelection& Rules() const { return FRules; }

    // "Main"/"FrmNmTrk" and "Main"/"RSymbol", with their defaults for anything out of range.
    void LoadSettings(const TIniDocument& ini);
    void SetTrackWidth(int width, TIniDocument* ini);
    // The replacement-symbol question: an empty or unchanged answer does nothing (true); a first character
    // that file names may not hold is refused with Message; otherwise it is taken and stored.
    bool SetReplaceSymbol(const QString& answer, TIniDocument* ini, QString* message = nullptr);
    static QString ReplaceSymbolPrompt();

    bool LoadImportFile(const QString& fileName, QString* error = nullptr);
    void SetImportLines(const QStringList& lines)
    {
        FImportLines = lines;
        FImportLoaded = true;
    }
    bool HasImport() const { return FImportLoaded; }

    // The new captions (name with lower-case extension), one per list row with a song, in list order;
    // unselected rows show their current names. CueEdit gets the first selected caption.
    QStringList Preview(const TSongs& songs, const TSongListRows& rows);
    // On a cue sheet: the captions of the selected rows after typing Text into the cue edit.
    QStringList CueCaptions(const TSongs& songs, const TSongListRows& rows, const QString& text) const;
    const QString& CueEdit() const { return FCueEdit; }
    void SetCueEdit(const QString& text) { FCueEdit = text; }

    // Renames the selected songs to their captions (as Preview computes them). Every file ends under its
    // old or its new name, and each song's FileName says which.
    TBatchResult Rename(TSongs& songs, const TSongListRows& rows, TProgressSink& progress);
    static QString FailureMessage(const TBatchResult& result)
    {
        return QStringLiteral("Не удалось переименовать ") + result.ErrorText;
    }

private:
    QString CueReference(const QString& fileName) const;
    // A sheet could not follow the renamed files: takes the renaming back and tells the songs.
    void TakeBackRenames(TSongs& songs, const QVector<int>& jobSongs, const QHash<QString, QString>& renamed,
                         const QStringList& updatedSheets, TBatchResult& result);
    QString NewBaseName(const TSong& song, const QString& current, int& nextLine) const;

    TRuleSelection FRules;
    QStringList FImportLines;
    bool FImportLoaded = false;
    QString FCueEdit;
};
