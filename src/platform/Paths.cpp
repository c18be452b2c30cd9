#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

#include <csignal>
#include <cerrno>
#include <unistd.h>

namespace {

// Private folders of runs that were killed: "lyrevane-PID-XXXXXX" whose process is gone.
void RemoveDeadWorkFolders(const QString& parent)
{
    static const QRegularExpression name(QStringLiteral("^lyrevane-(\\d{1,10})-[A-Za-z0-9]{6}$"));
    const QDir dir(parent);
    for (const QString& entry : dir.entryList({QStringLiteral("lyrevane-*")}, QDir::Dirs | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QDir(dir.filePath(entry)).removeRecursively();
    }
}

QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists (start-up, tests) the kernel still knows.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}   // namespace

QString AppFolder()
{
    QString folder = QFileInfo(ExecutablePath()).absolutePath();
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

QString ProgramFileName() { return QFileInfo(ExecutablePath()).fileName(); }

QString GetSpecialFolderPath(TSpecialFolder folder)
{
    QStandardPaths::StandardLocation location = QStandardPaths::GenericConfigLocation;
    switch (folder) {
    case TSpecialFolder::AppData: location = QStandardPaths::GenericConfigLocation; break;
    case TSpecialFolder::Music: location = QStandardPaths::MusicLocation; break;
    case TSpecialFolder::Documents: location = QStandardPaths::DocumentsLocation; break;
    case TSpecialFolder::Desktop: location = QStandardPaths::DesktopLocation; break;
    case TSpecialFolder::Home: location = QStandardPaths::HomeLocation; break;
    case TSpecialFolder::Cache: location = QStandardPaths::GenericCacheLocation; break;
    }
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(location));
}

QString WorkTempFolder()
{
    static std::once_flag once;
    static std::unique_ptr<QTemporaryDir> dir;
    std::call_once(once, [] {
        RemoveDeadWorkFolders(QDir::tempPath());
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lyrevane-%1-XXXXXX").arg(::getpid()));
    });
    return dir->isValid() ? dir->path() : QDir::tempPath();
}

namespace {

// A folder given relative to the installed program's own folder, with a trailing separator.
QString InstalledFolder(const char* fromBin)
{
    QString folder = QDir::cleanPath(AppFolder() + QString::fromUtf8(fromBin));
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

bool IsProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}   // namespace

QString DataFolder()
{
    QString app = AppFolder();
    if (QFileInfo(app + QStringLiteral("default-settings")).isDir())
        return app;
    const QString installed = InstalledFolder(LYREVANE_DATA_FROM_BIN);
    return QFileInfo(installed + QStringLiteral("default-settings")).isDir() ? installed : app;
}

QString HelperProgram(const QString& name)
{
    QString beside = AppFolder() + name;
    if (IsProgram(beside))
        return beside;
    const QString installed = InstalledFolder(LYREVANE_HELPERS_FROM_BIN) + name;
    return IsProgram(installed) ? installed : beside;
}

QString FindTool(const QString& name)
{
    const QString app = AppFolder();
    for (const QString& candidate : {app + QStringLiteral("encoder-decoder/") + name, app + name,
                                     InstalledFolder(LYREVANE_HELPERS_FROM_BIN) + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(name);
}
