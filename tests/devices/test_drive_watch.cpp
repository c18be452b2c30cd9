// The drive watch with sources driven by the test: bursts become one notice for signal and listeners
// alike, a source that cannot start gives way to polling, and polling notices only real changes.
#include "devices/DriveWatch.h"
#include "online/QtTestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

void SpinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class TFailingSource final : public TDriveEventSource {
public:
    bool Start() override { return false; }
    QString Kind() const override { return QStringLiteral("failing"); }
};

}   // namespace

TEST(DriveWatch, ABurstOfEventsIsOneNoticeForTheSignalAndEveryListener)
{
    auto source = std::make_unique<TManualDriveEvents>();
    TManualDriveEvents* events = source.get();
    TDriveWatch watch(std::move(source));
    watch.SetSettleMs(30);
    int notices = 0, first = 0, second = 0;
    QObject::connect(&watch, &TDriveWatch::DrivesChanged, [&] { ++notices; });
    watch.AddListener([&] { ++first; });
    watch.AddListener([&] { ++second; });
    events->Raise();
    events->Raise();
    events->Raise();
    EXPECT_EQ(notices, 0);
    SpinFor(150);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    watch.SetSettleMs(0);
    events->Raise();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(second, 2);
}

TEST(DriveWatch, ASourceThatCannotStartGivesWayToPolling)
{
    TDriveWatch watch(std::make_unique<TFailingSource>());
    EXPECT_EQ(watch.Kind(), QStringLiteral("polling"));
}

TEST(DriveWatch, PollingNoticesOnlyWhatChanged)
{
    QByteArray state = "sr0 0";
    TPollingDriveEvents polling(5, [&] { return state; });
    int changes = 0;
    QObject::connect(&polling, &TDriveEventSource::Changed, [&] { ++changes; });
    ASSERT_TRUE(polling.Start());
    SpinFor(40);
    EXPECT_EQ(changes, 0);
    state = "sr0 650000";   // a disc went in
    SpinFor(40);
    EXPECT_EQ(changes, 1);
    state = "sr0 0";
    SpinFor(40);
    EXPECT_EQ(changes, 2);
}
