#include "formats/toolkit/TagStatus.h"

QString TagStatusText(int status)
{
    switch (status) {
    case tsDone: return QStringLiteral("done");
    case tsNoTag: return QStringLiteral("no tag found");
    case tsNothingToWrite: return QStringLiteral("nothing to write");
    case tsAllEmpty: return QStringLiteral("all items are empty");
    case tsFileError: return QStringLiteral("the file is missing or cannot be opened");
    case tsExamineError: return QStringLiteral("error while examining the file");
    case tsWriteError: return QStringLiteral("write error");
    case tsUnsupportedVariant: return QStringLiteral("unsupported variant of the format");
    case tsUnsupportedVersion: return QStringLiteral("unsupported version or not this format");
    case tsNotThisFormat: return QStringLiteral("not this format or damaged");
    case tsNoExclusiveAccess: return QStringLiteral("no exclusive access to the file");
    case tsOffsetsNotCorrected: return QStringLiteral("chunk offsets could not be corrected");
    default: return QStringLiteral("error %1").arg(status);
    }
}

int KeepSaveFailure(QString& error, int status, const QString& text)
{
    error = text.isEmpty() ? TagStatusText(status) : text;
    return status;
}
