// Notices drives that come and go, discs put in and taken out, and file systems mounted and unmounted, and
// tells whoever listens that the drives are worth looking at again.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// Where the news comes from. Start is false when this source cannot watch here.
class TDriveEventSource : public QObject {
    Q_OBJECT
public:
    virtual bool Start() = 0;
    virtual QString Kind() const = 0;

signals:
    void Changed();
};

// The kernel's block-device events through libudev (they arrive without a udev daemon too), and changes
// of the mount table.
class TUdevDriveEvents final : public TDriveEventSource {
    Q_OBJECT
public:
    TUdevDriveEvents();
    ~TUdevDriveEvents() override;
    bool Start() override;
    QString Kind() const override { return QStringLiteral("udev"); }

private:
    void ReadDevice();
    void ReadMounts();
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};

// Looks at the block devices, their sizes (a drive's is 0 without a disc) and the mount table every
// IntervalMs, for systems where no monitor can be opened.
class TPollingDriveEvents final : public TDriveEventSource {
    Q_OBJECT
public:
    // Snapshot gives what is compared between two looks (the default: Snapshot()).
    explicit TPollingDriveEvents(int intervalMs = 2000, std::function<QByteArray()> snapshot = {});
    bool Start() override;
    QString Kind() const override { return QStringLiteral("polling"); }
    // What is compared between two looks.
    static QByteArray Snapshot();

private:
    QTimer FTimer;
    std::function<QByteArray()> FSnapshot;
    QByteArray FLast;
};

// Events a test (or anyone) raises by hand.
class TManualDriveEvents final : public TDriveEventSource {
    Q_OBJECT
public:
    bool Start() override { return true; }
    QString Kind() const override { return QStringLiteral("manual"); }
    void Raise() { emit Changed(); }
};

class TDriveWatch : public QObject {
    Q_OBJECT
public:
    // The libudev monitor, else polling.
    explicit TDriveWatch(QObject* parent = nullptr);
    // The given source; polling when it cannot start.
    explicit TDriveWatch(std::unique_ptr<TDriveEventSource> source, QObject* parent = nullptr);
    ~TDriveWatch() override;

    // "udev", "polling" or "manual".
    QString Kind() const;
    TDriveEventSource* Source() const { return FSource.get(); }
    // A burst of events (a disc spinning up raises several) becomes one DrivesChanged this long after the
    // last of them; 0 passes each at once.
    void SetSettleMs(int ms);
    // For listeners that are no QObject; called right after DrivesChanged.
    void AddListener(std::function<void()> listener);

signals:
    // Drives, discs or mounts changed: look again.
    void DrivesChanged();

private:
    void Use(std::unique_ptr<TDriveEventSource> source);
    void Arrived();
    void Settled();

    std::unique_ptr<TDriveEventSource> FSource;
    QTimer FSettle;
    std::vector<std::function<void()>> FListeners;
};
