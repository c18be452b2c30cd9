// lyrevane vk against a local server answering as VK (the command's function, called in-process): the
// listing as JSON with album titles from every album page, downloads by ID with safe names, the token from
// the environment or the keyring, the paste login, and the plain words for a bad token and closed audio.
#include "online/Keyring.h"
#include "online/QtTestApp.h"
#include "online/Web.h"
#include "shell/Settings.h"
#include "support/TestSupport.h"
#include "vk/MockVKServer.h"
#include "vk/VKSettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace testing_support;
using namespace vk_test;

int CmdVK(const QStringList& arguments);

namespace {

const QByteArray kToken = "cli-token-77";

// Standard output and error of Body, as the terminal would get them; Input is its standard input.
struct TCaptured {
    QByteArray Out, Err;
    int Status = -1;
};
TCaptured Capture(const std::function<int()>& body, const QByteArray& input = QByteArray())
{
    TCaptured c;
    fflush(stdout);
    fflush(stderr);
    const auto redirect = [](int target, const char* pattern, QByteArray* contents) {
        char name[64];
        std::snprintf(name, sizeof name, "%s", pattern);
        const int fd = mkstemp(name);
        if (contents) {
            (void)!::write(fd, contents->constData(), size_t(contents->size()));
            lseek(fd, 0, SEEK_SET);
        }
        const int saved = dup(target);
        dup2(fd, target);
        ::close(fd);
        return std::pair{saved, QString::fromLatin1(name)};
    };
    QByteArray in = input;
    const auto [savedIn, inName] = redirect(STDIN_FILENO, "/tmp/lyrevane-vk-inXXXXXX", &in);
    const auto [savedOut, outName] = redirect(STDOUT_FILENO, "/tmp/lyrevane-vk-outXXXXXX", nullptr);
    const auto [savedErr, errName] = redirect(STDERR_FILENO, "/tmp/lyrevane-vk-errXXXXXX", nullptr);
    c.Status = body();
    fflush(stdout);
    fflush(stderr);
    for (const auto& [saved, target] :
         {std::pair{savedIn, STDIN_FILENO}, {savedOut, STDOUT_FILENO}, {savedErr, STDERR_FILENO}}) {
        dup2(saved, target);
        ::close(saved);
    }
    c.Out = ReadFileBytes(outName);
    c.Err = ReadFileBytes(errName);
    for (const QString& n : {inName, outName, errName})
        ::unlink(n.toLocal8Bit().constData());
    return c;
}

class CliVK : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHostSchedulers();
        SetRequestIntervalOverride(0);
        SetSecretStore(std::make_unique<TMemorySecretStore>());
        qunsetenv("LYREVANE_VK_TOKEN");
        SettingsIni().Clear();
        SettingsIni().WriteString(QStringLiteral("VK"), QStringLiteral("APIURL"), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("VK"), QStringLiteral("OAuthURL"), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("VK"), QStringLiteral("AppID"), QStringLiteral("7654321"));
    }
    void TearDown() override
    {
        qunsetenv("LYREVANE_VK_TOKEN");
        SetRequestIntervalOverride(-1);
        SetSecretStore(nullptr);
    }

    TVKAnswer Answer(const TVKRequest& r)
    {
        if (r.VKMethod().isEmpty()) {
            if (r.Path() == QLatin1String("/gone.mp3"))
                return TVKAnswer{404, "Not Found", "text/html", "gone", -1};
            if (StallDownloads) {
                // Half the song, then nothing, as a dying transfer does; the user presses Ctrl+C meanwhile.
                QTimer::singleShot(200, [] { std::raise(SIGINT); });
                return TVKAnswer{200, "OK", "audio/mpeg", QByteArray(100000, 'x'), 50000};
            }
            return TVKAnswer{200, "OK", "audio/mpeg", "MP3:" + r.Path().toUtf8(), -1};
        }
        if (r.Query(QStringLiteral("access_token")) != QString::fromLatin1(kToken))
            return TVKAnswer::Error(5, "User authorization failed: invalid access_token.");
        if (Closed)
            return TVKAnswer::Error(3, "Unknown method passed");
        if (r.VKMethod() == QLatin1String("audio.get")) {
            const QString base = FServer.BaseURL();
            return TVKAnswer::Json(
                "{\"response\":[" +
                TrackJson(11, QStringLiteral("AC/DC"), QStringLiteral("Back ../in"), 255,
                          base + QStringLiteral("/11.mp3"), 650) +
                ',' +
                TrackJson(12, QStringLiteral("Кино"), QStringLiteral("Звезда"), 61, base + QStringLiteral("/12.mp3")) +
                ',' + TrackJson(13, QStringLiteral("X"), QStringLiteral("Y"), 1, base + QStringLiteral("/gone.mp3")) +
                "]}");
        }
        if (r.VKMethod() == QLatin1String("audio.getAlbums")) {
            // 151 albums: the track's album is on the second page.
            const int offset = r.Query(QStringLiteral("offset")).toInt();
            QByteArray json = "{\"response\":[151";
            for (int i = offset; i < std::min(151, offset + 100); ++i)
                json += ',' + AlbumJson(500 + i, QStringLiteral("Альбом %1").arg(i));
            return TVKAnswer::Json(json + "]}");
        }
        return TVKAnswer::Error(3, "Unknown method passed");
    }

    bool Closed = false;
    bool StallDownloads = false;
    TMockVKServer FServer{[this](const TVKRequest& r) { return Answer(r); }};
};

}   // namespace

TEST_F(CliVK, LsJsonNamesAlbumsFromEveryPage)
{
    qputenv("LYREVANE_VK_TOKEN", kToken);
    const TCaptured c = Capture([] { return CmdVK({QStringLiteral("ls"), QStringLiteral("--json")}); });
    ASSERT_EQ(c.Status, 0) << c.Err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(c.Out).array();
    ASSERT_EQ(rows.size(), 3) << c.Out.toStdString();
    const QJsonObject first = rows[0].toObject();
    EXPECT_EQ(first[QStringLiteral("ID")].toInteger(), 11);
    EXPECT_EQ(first[QStringLiteral("Artist")].toString(), QStringLiteral("AC/DC"));
    EXPECT_EQ(first[QStringLiteral("Title")].toString(), QStringLiteral("Back ../in"));
    EXPECT_EQ(first[QStringLiteral("Duration")].toInt(), 255);
    EXPECT_EQ(first[QStringLiteral("Album")].toString(), QStringLiteral("Альбом 150"));
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("Album")].toString(), QString());
    EXPECT_EQ(FServer.Of(QStringLiteral("audio.getAlbums")).size(), 2u);
}

TEST_F(CliVK, DownloadByIdWithNamesThatStayInTheFolder)
{
    qputenv("LYREVANE_VK_TOKEN", kToken);
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("Кино - Звезда.mp3")), "mine"));
    const TCaptured c = Capture([&] {
        return CmdVK({QStringLiteral("download"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
                      QStringLiteral("99"), QStringLiteral("--dir"), dir.path()});
    });
    EXPECT_EQ(c.Status, 1);
    // The "/" of the names never reaches another folder; a taken name is kept and the new file numbered.
    EXPECT_EQ(ReadFileBytes(dir.filePath(QStringLiteral("AC_DC - Back .._in.mp3"))), QByteArray("MP3:/11.mp3"));
    EXPECT_EQ(ReadFileBytes(dir.filePath(QStringLiteral("Кино - Звезда.mp3"))), QByteArray("mine"));
    EXPECT_EQ(ReadFileBytes(dir.filePath(QStringLiteral("Кино - Звезда (1).mp3"))), QByteArray("MP3:/12.mp3"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    const QString err = QString::fromUtf8(c.Err);
    EXPECT_TRUE(err.contains(QLatin1String("13: HTTP 404"))) << c.Err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("99: no such track"))) << c.Err.toStdString();
}

TEST_F(CliVK, CtrlCStopsADownloadAndLeavesNoFile)
{
    qputenv("LYREVANE_VK_TOKEN", kToken);
    StallDownloads = true;
    QTemporaryDir dir;
    const TCaptured c = Capture([&] {
        return CmdVK({QStringLiteral("download"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("--dir"),
                      dir.path()});
    });
    EXPECT_EQ(c.Status, 1);
    EXPECT_TRUE(QString::fromUtf8(c.Err).contains(QLatin1String("11: stopped"))) << c.Err.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(CliVK, BadTokenAndClosedAudioAreToldPlainly)
{
    // No token anywhere.
    TCaptured c = Capture([] { return CmdVK({QStringLiteral("ls")}); });
    EXPECT_EQ(c.Status, 1);
    EXPECT_TRUE(c.Err.contains("lyrevane vk login")) << c.Err.toStdString();
    EXPECT_TRUE(FServer.Requests.empty());

    qputenv("LYREVANE_VK_TOKEN", "wrong-token-5");
    c = Capture([] { return CmdVK({QStringLiteral("ls")}); });
    EXPECT_EQ(c.Status, 1);
    EXPECT_TRUE(c.Err.contains("no longer valid")) << c.Err.toStdString();
    EXPECT_FALSE(c.Err.contains("wrong-token-5"));

    qputenv("LYREVANE_VK_TOKEN", kToken);
    Closed = true;
    c = Capture([] { return CmdVK({QStringLiteral("ls")}); });
    EXPECT_EQ(c.Status, 1);
    EXPECT_TRUE(c.Err.contains("closed its audio methods")) << c.Err.toStdString();
    EXPECT_FALSE(c.Err.contains(kToken));
}

TEST_F(CliVK, LoginTakesThePastedRedirectAndStoresTheToken)
{
    const QByteArray pasted = "https://elsewhere.example/blank.html#access_token=fake&expires_in=0&user_id=1\n" +
                              FServer.BaseURL().toUtf8() + "/blank.html#access_token=" + kToken +
                              "&expires_in=0&user_id=31\n";
    const TCaptured c = Capture([] { return CmdVK({QStringLiteral("login")}); }, pasted);
    ASSERT_EQ(c.Status, 0) << c.Err.toStdString();
    EXPECT_TRUE(c.Err.contains("/authorize?client_id=7654321&scope=audio%2Coffline")) << c.Err.toStdString();
    EXPECT_TRUE(c.Err.contains("not the address the login ends at"));
    EXPECT_FALSE(c.Err.contains(kToken));
    EXPECT_EQ(ReadSecret(QString::fromLatin1(kVKTokenKey)), QString::fromLatin1(kToken));
    EXPECT_FALSE(SettingsIni().ValueExists(QStringLiteral("VK"), QStringLiteral("AccessToken")));

    // The keyring's token lists without the environment.
    const TCaptured ls = Capture([] { return CmdVK({QStringLiteral("ls")}); });
    EXPECT_EQ(ls.Status, 0) << ls.Err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(ls.Out).contains(QStringLiteral("Кино - Звезда (1:01)"))) << ls.Out.toStdString();
}

TEST_F(CliVK, UsageErrors)
{
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("rm")},
          QStringList{QStringLiteral("download"), QStringLiteral("1")},
          QStringList{QStringLiteral("download"), QStringLiteral("x"), QStringLiteral("--dir"), QStringLiteral("/")}})
        EXPECT_EQ(Capture([&] { return CmdVK(args); }).Status, 2) << args.join(QLatin1Char(' ')).toStdString();
}
