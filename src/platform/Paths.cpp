#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace {

QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists (start-up, tests) the kernel still knows.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}  // namespace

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
    }
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(location));
}

QString WorkTempFolder()
{
    static std::once_flag once;
    static std::unique_ptr<QTemporaryDir> dir;
    std::call_once(once, [] {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lyrevane-XXXXXX"));
    });
    return dir->isValid() ? dir->path() : QDir::tempPath();
}

QString FindTool(const QString& name)
{
    const QString app = AppFolder();
    for (const QString& candidate : {app + QStringLiteral("encoder-decoder/") + name, app + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(name);
}
