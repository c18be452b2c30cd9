// The status codes every tag class returns from LoadFromFile and SaveToFile.
#pragma once

#include <QString>

enum TTagStatus : int {
    tsDone = 0,
    tsNoTag = 1,   // no tag found
    tsNothingToWrite = 2,
    tsAllEmpty = 3,               // every item empty
    tsFileError = 4,              // missing, not openable, or its attributes cannot be reset
    tsExamineError = 5,           // error while examining the file
    tsWriteError = 6,             // write error or temporary-file problem
    tsUnsupportedVariant = 7,     // or a container that would exceed 4 GiB
    tsUnsupportedVersion = 8,     // or not this format
    tsNotThisFormat = 9,          // or a damaged trailer; (FLAC) no exclusive access for a rebuild
    tsNoExclusiveAccess = 10,     // no exclusive access for a rewrite
    tsOffsetsNotCorrected = 11,   // (MP4) chunk offsets could not be corrected
    tsOtherError = 65535,
};

// A short English description, for messages where the system gave no error text.
QString TagStatusText(int status);
// Why a save failed into Error: Text, or the status's own text when Text is empty. Gives Status back.
int KeepSaveFailure(QString& error, int status, const QString& text);
