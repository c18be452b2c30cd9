// lyrevane cover: copies a file's cover out as JPEG, sets a JPEG as the cover of files, or removes covers.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"

#include <QFileInfo>

namespace {

int Usage(const QString& why)
{
    Err() << "lyrevane cover: " << why << "\nTry 'lyrevane cover --help'.\n";
    Err().flush();
    return esUsage;
}

void Failure(const QString& file, const QString& why)
{
    Err() << file << ": " << why << "\n";
    Err().flush();
}

// Why a cover operation on File failed: the writer's own reason where it gave one.
QString WhyNot(const QString& file, const QString& what)
{
    if (!QFileInfo(file).isFile())
        return QStringLiteral("no such file");
    if (!FindSongFormat(file))
        return QStringLiteral("unsupported file type");
    return LastWriteError().isEmpty() ? what : what + QStringLiteral(": ") + LastWriteError();
}

int Get(const QStringList& files)
{
    if (files.size() != 2)
        return Usage(QStringLiteral("'get' takes FILE and OUT.jpg"));
    const QString file = NormalizePath(files[0]);
    SetLastWriteError(QString());
    if (!ReadCover(file)) {
        Failure(file, WhyNot(file, QStringLiteral("no JPEG cover")));
        return esFailed;
    }
    QString error;
    if (!CoverPicture().SaveToFile(files[1], &error)) {
        Failure(files[1], error);
        return esFailed;
    }
    return esOk;
}

int Set(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return Usage(QStringLiteral("'set' takes FILE... and IN.jpg"));
    const QString picture = arguments.last();
    if (!QFileInfo(picture).isFile()) {
        Failure(picture, QStringLiteral("no such file"));
        return esFailed;
    }
    if (!CoverPicture().LoadFromFile(picture)) {
        Failure(picture, QStringLiteral("not a JPEG picture"));
        return esFailed;
    }
    int exit = esOk;
    for (const QString& argument : arguments.mid(0, arguments.size() - 1)) {
        const QString file = NormalizePath(argument);
        if (!WriteCover(file)) {
            Failure(file, WhyNot(file, QStringLiteral("the cover could not be written")));
            exit = esFailed;
        }
    }
    return exit;
}

int Remove(const QStringList& files)
{
    if (files.isEmpty())
        return Usage(QStringLiteral("'rm' takes FILE..."));
    int exit = esOk;
    for (const QString& argument : files) {
        const QString file = NormalizePath(argument);
        if (!DeleteCover(file)) {
            Failure(file, WhyNot(file, QStringLiteral("the cover could not be removed")));
            exit = esFailed;
        }
    }
    return exit;
}

}  // namespace

int CmdCover(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("ACTION"),
                                 QStringLiteral("get FILE OUT.jpg: write the file's cover to OUT.jpg\n"
                                                "set FILE... IN.jpg: make IN.jpg the cover of every FILE\n"
                                                "rm FILE...: remove the cover of every FILE"),
                                 QStringLiteral("get|set|rm"));
    parser.addPositionalArgument(QStringLiteral("ARGS"), QStringLiteral("Files of the action."),
                                 QStringLiteral("ARGS..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("cover"),
                          QStringLiteral("Read, set or remove the JPEG cover of audio files. Exit status 1 when "
                                         "any file failed (one line each on standard error)."),
                          arguments, exit))
        return exit;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return Usage(QStringLiteral("no action given"));
    const QString action = positional.first();
    const QStringList rest = positional.mid(1);
    if (action == QLatin1String("get"))
        return Get(rest);
    if (action == QLatin1String("set"))
        return Set(rest);
    if (action == QLatin1String("rm"))
        return Remove(rest);
    return Usage(QStringLiteral("unknown action '%1'").arg(action));
}
