// The update check of the window against a local update service: no address set, the newest version,
// a newer one ("Новая версия" and its "Обновить", which opens only web addresses), an answer that is not
// JSON, a failed request, and the silent check the weekly timer asks.
#include "online/MockHttpServer.h"
#include "online/Web.h"
#include "shell/Settings.h"
#include "ui/window/SharedMenus.h"
#include "ui/window/MainWindow.h"
#include "ui/window/UpdateDialog.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using namespace ui_test;
using testing_support::TMockAnswer;
using testing_support::TMockHttpServer;
using testing_support::TMockRequest;

namespace {

// Answers of the service (kept out of the test class, whose body moc reads).
const QByteArray kNewest = R"({"version": 106, "url": "https://example.org/dl", "change": ""})";
const QByteArray kNewer = R"({"version": 107, "url": "https://x/", "change": ""})";
const QByteArray kSame = R"({"version": 106, "url": "https://x/", "change": ""})";
const char* const kNewerWithUrl = R"({"version": 107, "url": "%1", "change": "Исправления"})";

}   // namespace

class TestUpdateWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QByteArray FAnswer;
    int FStatus = 200;
    TMockHttpServer FServer{[this](const TMockRequest&) {
        TMockAnswer a = TMockAnswer::Ok(FAnswer, "application/json");
        a.Status = FStatus;
        return a;
    }};

    void SetAddress(const QString& url)
    {
        SettingsIni().WriteString(QStringLiteral("Update"), QStringLiteral("URL"), url);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        SetSharedMenus(new TSharedMenus(this));
        SetRequestIntervalOverride(0);
        SettingsIni().WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
    }

    void cleanup()
    {
        SetNewVersionShowHook(nullptr);
        SetOpenUrlHook(nullptr);
        FStatus = 200;
        SetAddress(QString());
    }

    void withoutAnAddressNothingIsAsked()
    {
        TMainWindow w(SettingsIni());
        InstallUpdateCheck(w);
        QVERIFY(!w.SilentUpdateCheck);
        QVERIFY(SharedMenus()->MenuUpdate->isEnabled());
        TMessageCatcher catcher;
        SharedMenus()->MenuUpdate->trigger();
        QCOMPARE(catcher.Boxes.size(), 1);
        QVERIFY(catcher.Boxes[0].Text.contains(QStringLiteral("не задан")));
        QVERIFY(FServer.Requests.empty());
    }

    void manualCheckAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("newest") << 200 << kNewest << QStringLiteral("Актуальная версия")
                                << QStringLiteral("Вы используете последнюю версию программы");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>down for maintenance</html>") << QStringLiteral("Ошибка")
                                  << QStringLiteral("Некорректный ответ сервера");
        QTest::newRow("HTTP error") << 500 << QByteArray() << QStringLiteral("Ошибка")
                                    << QStringLiteral("Не удалось проверить обновление: HTTP 500 OK (сервер %1)");
    }

    void manualCheckAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        SetAddress(FServer.BaseURL());
        FStatus = status;
        FAnswer = answer;
        bool opened = false;
        SetNewVersionShowHook([&opened](TUpdateDialog&) {
            opened = true;
            return 0;
        });
        TMessageCatcher catcher;
        CheckForUpdate(nullptr);
        QVERIFY(!opened);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Caption, caption);
        QCOMPARE(catcher.Boxes[0].Text, text.contains(QLatin1String("%1")) ? text.arg(FServer.BaseURL().mid(7)) : text);
        const testing_support::TMockRequest& r = FServer.Requests.back();
        QCOMPARE(r.Path(), QStringLiteral("/api/apps.php"));
        QCOMPARE(r.Query(QStringLiteral("ver")), QStringLiteral("106"));
    }

    void newerVersionOpensItsWindowAndOnlyWebAddresses()
    {
        SetAddress(FServer.BaseURL());
        SettingsIni().WriteBool(QStringLiteral("Update"), QStringLiteral("New"), true);
        for (const char* url : {"https://example.org/download", "file:///etc/passwd"}) {
            FAnswer = QString::fromUtf8(kNewerWithUrl).arg(QString::fromLatin1(url)).toUtf8();
            QString label;
            QString change;
            bool enabled = false;
            QList<QUrl> opened;
            SetOpenUrlHook([&](const QUrl& u) {
                opened << u;
                return true;
            });
            SetNewVersionShowHook([&](TUpdateDialog& w) {
                label = w.lbNewVersion->text();
                change = w.mmChanges->toPlainText();
                enabled = w.bUpdate->isEnabled();
                w.bUpdate->click();
                return w.result();
            });
            TMessageCatcher catcher;
            CheckForUpdate(nullptr);
            QVERIFY(catcher.Boxes.isEmpty());
            QCOMPARE(label, QStringLiteral("Доступна новая версия 1.0.7"));
            QCOMPARE(change, QStringLiteral("Исправления"));
            if (QByteArray(url).startsWith("https")) {
                QVERIFY(enabled);
                QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromLatin1(url))});
            } else {
                QVERIFY(!enabled);
                QVERIFY(opened.isEmpty());
            }
        }
        // The manual check takes back an earlier announcement.
        QVERIFY(!SettingsIni().ReadBool(QStringLiteral("Update"), QStringLiteral("New"), true));
        QCOMPARE(SharedMenus()->MenuUpdate->text(), QStringLiteral("Проверить обновление"));
        QVERIFY(!OpenWebAddress(QStringLiteral("javascript:alert(1)")));
    }

    // Regression: a link whose browser did not start did nothing at all, so the user never got there.
    void failedBrowserLaunchIsToldWithTheAddress()
    {
        QList<QUrl> tried;
        SetOpenUrlHook([&](const QUrl& u) {
            tried << u;
            return false;
        });
        const QString site = QStringLiteral("https://example.org/download");
        const QString told =
            QStringLiteral("Не удалось открыть браузер. Скопируйте адрес и откройте его в браузере сами:\n") + site;
        const std::pair<const char*, std::function<void()>> links[] = {
            {"update window",
             [&] {
                 TUpdateDialog w(107, QStringLiteral("Исправления"), site, nullptr);
                 w.bUpdate->click();
             }},
            {"about box",
             [&] {
                 TSharedMenus::ShowAbout(nullptr);
                 QPointer<QWidget> about;
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (w->windowTitle() == QStringLiteral("О программе"))
                         about = w;
                 QVERIFY(about);
                 for (QLabel* label : about->findChildren<QLabel*>())
                     if (label->text().contains(QStringLiteral("href")))
                         Q_EMIT label->linkActivated(site);
                 delete about.data();
             }},
        };
        for (const auto& [name, click] : links) {
            tried.clear();
            TMessageCatcher catcher;
            click();
            QVERIFY2(tried == QList<QUrl>{QUrl(site)}, name);
            QVERIFY2(catcher.Boxes.size() == 1, name);
            QCOMPARE(catcher.Boxes[0].Icon, QMessageBox::Warning);
            QCOMPARE(catcher.Boxes[0].Text, told);
        }
        // A caller with a place of its own gets the text instead of a box.
        TMessageCatcher catcher;
        QString failed;
        QVERIFY(!OpenWebAddress(site, nullptr, &failed));
        QCOMPARE(failed, told);
        QVERIFY(catcher.Boxes.isEmpty());
        SetOpenUrlHook([](const QUrl&) { return true; });
        QVERIFY(OpenWebAddress(site, nullptr, &failed));
    }

    void silentCheckAnswersOnlyForANewerVersion()
    {
        SetAddress(FServer.BaseURL());
        TMainWindow w(SettingsIni());
        InstallUpdateCheck(w);
        QVERIFY(w.SilentUpdateCheck);
        struct Case {
            QByteArray Answer;
            bool Newer;
        } cases[] = {{kNewer, true}, {kSame, false}, {"not json", false}};
        for (const Case& c : cases) {
            FAnswer = c.Answer;
            QCOMPARE(w.SilentUpdateCheck(), c.Newer);
            QVERIFY(FServer.Requests.back().Target.endsWith("&autoupdate"));
        }
        // The weekly timer announces it.
        FAnswer = kNewer;
        SettingsIni().WriteBool(QStringLiteral("Update"), QStringLiteral("New"), false);
        SettingsIni().WriteDate(QStringLiteral("Update"), QStringLiteral("LastCheck"),
                                QDate::currentDate().addDays(-8));
        w.AutoUpdateTimer();
        QVERIFY(SettingsIni().ReadBool(QStringLiteral("Update"), QStringLiteral("New"), false));
        QCOMPARE(SharedMenus()->MenuUpdate->text(), QStringLiteral("Доступна новая версия"));
    }
};

QTEST_MAIN(TestUpdateWindow)
#include "test_update_dialog.moc"
