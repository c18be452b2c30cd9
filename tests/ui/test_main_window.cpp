// The main window's size and state kept in the settings between runs.
#include "platform/IniDocument.h"
#include "ui/MainWindow.h"

#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleAndDesignSize()
    {
        TIniDocument ini;
        TForm1 w(ini);
        QCOMPARE(w.windowTitle(), QStringLiteral("Lyrevane Tagger v1.0.6"));
        QCOMPARE(w.size(), QSize(TForm1::kDesignWidth, TForm1::kDesignHeight));
    }

    void storedSizeAppliesInNormalState()
    {
        TIniDocument ini;
        ini.SetText("[MainForm]\nState=0\nWidth=700\nHeight=500\n");
        TForm1 w(ini);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(700, 500));
        w.resize(720, 510);
        w.close();
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), 0), 720);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), 0), 510);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("State"), -1), 0);
    }

    void maximisedOpensMaximisedAndKeepsStoredSizeOnClose()
    {
        TIniDocument ini;
        ini.SetText("[MainForm]\nState=2\nWidth=700\nHeight=500\n");
        TForm1 w(ini);
        w.show();
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        w.close();
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("State"), -1), 2);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), 0), 700);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), 0), 500);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
