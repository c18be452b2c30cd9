// lyrevane undo: takes back a batch of changes recorded in the undo journal, or lists the batches.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "platform/UndoJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString StateText(const TUndoBatchInfo& info)
{
    if (info.Undone)
        return QStringLiteral("undone");
    if (!info.Complete)
        return QStringLiteral("interrupted");
    return info.Undoes.isEmpty() ? QString() : QStringLiteral("undo of ") + info.Undoes;
}

int List(bool json)
{
    const QVector<TUndoBatchInfo> batches = ListUndoBatches();
    if (json) {
        QJsonArray array;
        for (const TUndoBatchInfo& b : batches)
            array.append(QJsonObject{{QStringLiteral("Id"), b.Id},
                                     {QStringLiteral("Time"), b.Time.toString(Qt::ISODateWithMs)},
                                     {QStringLiteral("Operation"), b.Operation},
                                     {QStringLiteral("Files"), b.Files},
                                     {QStringLiteral("Bytes"), double(b.Bytes)},
                                     {QStringLiteral("Undoes"), b.Undoes},
                                     {QStringLiteral("Undone"), b.Undone},
                                     {QStringLiteral("Complete"), b.Complete}});
        Out() << QJsonDocument(array).toJson(QJsonDocument::Indented);
    } else {
        for (const TUndoBatchInfo& b : batches) {
            Out() << b.Id << "  " << b.Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "  "
                  << QString::number(b.Files).rightJustified(5) << "  " << b.Operation;
            const QString state = StateText(b);
            if (!state.isEmpty())
                Out() << "  (" << state << ")";
            Out() << "\n";
        }
    }
    Out().flush();
    return esOk;
}

}   // namespace

int CmdUndo(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("List the recorded batches, newest first."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("With --list: as a JSON array."));
    parser.addOption(list);
    parser.addOption(json);
    parser.addPositionalArgument(QStringLiteral("BATCH"),
                                 QStringLiteral("The batch to take back (an id from --list); without it, the newest "
                                                "batch that is neither undone nor an undo itself."),
                                 QStringLiteral("[BATCH]"));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("undo"),
                          QStringLiteral("Take back a batch of changes this program made to files (tags, covers, "
                                         "renames), from the undo journal. Files changed since the batch are left "
                                         "alone and listed; exit status 1 then. An undo can itself be undone."),
                          arguments, exit))
        return exit;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1 || (parser.isSet(list) && !positional.isEmpty())) {
        Err() << "lyrevane undo: give one BATCH, or --list\n";
        Err().flush();
        return esUsage;
    }
    if (parser.isSet(list))
        return List(parser.isSet(json));
    // What this start finished (an undo a killed run cut short, a rename taken back whole) is the undo asked for.
    const QVector<TRecoveredBatch> recovered = positional.isEmpty() ? RecoveredAtStart() : QVector<TRecoveredBatch>();
    if (!recovered.isEmpty()) {
        bool clean = true;
        for (const TRecoveredBatch& r : recovered) {
            if (r.Undoes.isEmpty())
                Out() << "took back the interrupted batch " << r.Id << ": " << r.Result.Restored << " restored\n";
            else
                Out() << "undid " << r.Undoes << ": " << r.Result.Restored << " restored (finished the interrupted "
                      << r.Id << ")\n";
            for (const QString& line : r.Result.Refused)
                Err() << line << "\n";
            clean = clean && r.Result.Refused.isEmpty();
        }
        Out().flush();
        Err().flush();
        return clean ? esOk : esFailed;
    }
    const QString id = positional.isEmpty() ? LastUndoableBatch() : positional.first();
    if (id.isEmpty()) {
        Err() << "lyrevane undo: nothing to undo\n";
        Err().flush();
        return esFailed;
    }
    const TUndoResult result = UndoBatch(id);
    if (!result.Found) {
        Err() << "lyrevane undo: no batch " << id << " in the journal\n";
        Err().flush();
        return esFailed;
    }
    Out() << "undid " << id << ": " << result.Restored << " restored";
    if (!result.Batch.isEmpty())
        Out() << " (recorded as " << result.Batch << ")";
    Out() << "\n";
    Out().flush();
    for (const QString& line : result.Refused)
        Err() << line << "\n";
    Err().flush();
    return result.Refused.isEmpty() ? esOk : esFailed;
}
