// The drive watch: libudev's kernel monitor and the mount table, polling where they cannot be opened.
#include "devices/DriveWatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <libudev.h>

#include <fcntl.h>
#include <unistd.h>

struct TUdevDriveEvents::TPrivate {
    udev* Udev = nullptr;
    udev_monitor* Monitor = nullptr;
    std::unique_ptr<QSocketNotifier> DeviceNotifier;
    int MountsFd = -1;
    std::unique_ptr<QSocketNotifier> MountsNotifier;
    bool MountsRead = false;   // the first read only takes the table as it stands
};

TUdevDriveEvents::TUdevDriveEvents() : d(std::make_unique<TPrivate>()) {}

TUdevDriveEvents::~TUdevDriveEvents()
{
    d->DeviceNotifier.reset();
    d->MountsNotifier.reset();
    if (d->MountsFd >= 0)
        ::close(d->MountsFd);
    if (d->Monitor)
        udev_monitor_unref(d->Monitor);
    if (d->Udev)
        udev_unref(d->Udev);
}

bool TUdevDriveEvents::Start()
{
    if (d->Monitor)
        return true;
    d->Udev = udev_new();
    if (!d->Udev)
        return false;
    // "kernel" rather than "udev": the kernel's own events need no daemon to pass them on.
    d->Monitor = udev_monitor_new_from_netlink(d->Udev, "kernel");
    if (!d->Monitor || udev_monitor_filter_add_match_subsystem_devtype(d->Monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(d->Monitor) < 0) {
        if (d->Monitor)
            udev_monitor_unref(d->Monitor);
        d->Monitor = nullptr;
        return false;
    }
    const int fd = udev_monitor_get_fd(d->Monitor);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    d->DeviceNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(d->DeviceNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadDevice(); });

    // The mount table signals a change as an exceptional condition on its file.
    d->MountsFd = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (d->MountsFd >= 0) {
        d->MountsNotifier = std::make_unique<QSocketNotifier>(d->MountsFd, QSocketNotifier::Exception);
        connect(d->MountsNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadMounts(); });
        ReadMounts();
    }
    return true;
}

void TUdevDriveEvents::ReadDevice()
{
    bool any = false;
    while (udev_device* device = udev_monitor_receive_device(d->Monitor)) {
        udev_device_unref(device);
        any = true;
    }
    if (any)
        emit Changed();
}

void TUdevDriveEvents::ReadMounts()
{
    // Reading the table to its end is what clears the condition.
    char buffer[4096];
    ::lseek(d->MountsFd, 0, SEEK_SET);
    while (::read(d->MountsFd, buffer, sizeof buffer) > 0) {
    }
    if (!d->MountsRead) {
        d->MountsRead = true;
        return;
    }
    emit Changed();
}

TPollingDriveEvents::TPollingDriveEvents(int intervalMs, std::function<QByteArray()> snapshot)
    : FSnapshot(snapshot ? std::move(snapshot) : std::function<QByteArray()>(&TPollingDriveEvents::Snapshot))
{
    FTimer.setInterval(intervalMs);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        QByteArray now = FSnapshot();
        if (now != FLast) {
            FLast = std::move(now);
            emit Changed();
        }
    });
}

bool TPollingDriveEvents::Start()
{
    FLast = FSnapshot();
    FTimer.start();
    return true;
}

QByteArray TPollingDriveEvents::Snapshot()
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QDir blocks(QStringLiteral("/sys/block"));
    for (const QString& name : blocks.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        hash.addData(name.toUtf8());
        QFile size(blocks.filePath(name + QStringLiteral("/size")));
        if (size.open(QIODevice::ReadOnly))
            hash.addData(size.readAll());
    }
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (mounts.open(QIODevice::ReadOnly))
        hash.addData(mounts.readAll());
    return hash.result();
}

TDriveWatch::TDriveWatch(QObject* parent) : TDriveWatch(std::make_unique<TUdevDriveEvents>(), parent) {}

TDriveWatch::TDriveWatch(std::unique_ptr<TDriveEventSource> source, QObject* parent) : QObject(parent)
{
    FSettle.setSingleShot(true);
    FSettle.setInterval(300);
    connect(&FSettle, &QTimer::timeout, this, &TDriveWatch::Settled);
    if (!source || !source->Start()) {
        source = std::make_unique<TPollingDriveEvents>();
        source->Start();
    }
    Use(std::move(source));
}

TDriveWatch::~TDriveWatch() = default;

void TDriveWatch::Use(std::unique_ptr<TDriveEventSource> source)
{
    FSource = std::move(source);
    connect(FSource.get(), &TDriveEventSource::Changed, this, &TDriveWatch::Arrived);
}

QString TDriveWatch::Kind() const { return FSource ? FSource->Kind() : QString(); }

void TDriveWatch::SetSettleMs(int ms) { FSettle.setInterval(std::max(0, ms)); }

void TDriveWatch::AddListener(std::function<void()> listener) { FListeners.push_back(std::move(listener)); }

void TDriveWatch::Arrived()
{
    if (FSettle.interval() == 0)
        Settled();
    else
        FSettle.start();
}

void TDriveWatch::Settled()
{
    emit DrivesChanged();
    for (const auto& listener : FListeners)
        listener();
}
