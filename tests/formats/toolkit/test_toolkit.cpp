#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/Crc32.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "formats/toolkit/TextEncoding.h"
#include "platform/CodePage.h"
#include "platform/FileEdit.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <thread>

#include <cstdio>

#include <sys/stat.h>

using namespace testing_support;

TEST(ByteOrder, ReadAndWriteBothOrders)
{
    const char b[] = "\x01\x02\x03\x04\x05\x06\x07\x08";
    EXPECT_EQ(Bytes::BE16(b), 0x0102u);
    EXPECT_EQ(Bytes::BE24(b), 0x010203u);
    EXPECT_EQ(Bytes::BE32(b), 0x01020304u);
    EXPECT_EQ(Bytes::BE64(b), 0x0102030405060708ull);
    EXPECT_EQ(Bytes::LE16(b), 0x0201u);
    EXPECT_EQ(Bytes::LE24(b), 0x030201u);
    EXPECT_EQ(Bytes::LE32(b), 0x04030201u);
    EXPECT_EQ(Bytes::LE64(b), 0x0807060504030201ull);
    QByteArray out;
    Bytes::AppendBE32(out, 0xDEADBEEF);
    Bytes::AppendLE32(out, 0xDEADBEEF);
    Bytes::AppendBE16(out, 0x1234);
    Bytes::AppendLE64(out, 0x0102030405060708ull);
    EXPECT_EQ(out.toHex(), QByteArray("deadbeefefbeadde12340807060504030201"));
    const char high[] = "\xFF\xFF\xFF\xFF";
    EXPECT_EQ(Bytes::BE32(high), 0xFFFFFFFFu);   // no sign extension
}

TEST(ByteOrder, SynchSafe)
{
    const struct {
        uint32_t Value;
        const char* Bytes;
    } cases[] = {{0, "\x00\x00\x00\x00"},
                 {127, "\x00\x00\x00\x7F"},
                 {128, "\x00\x00\x01\x00"},
                 {257, "\x00\x00\x02\x01"},
                 {0x0FFFFFFF, "\x7F\x7F\x7F\x7F"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes::SynchSafe32(c.Bytes), c.Value);
        QByteArray out;
        Bytes::AppendSynchSafe32(out, c.Value);
        EXPECT_EQ(out, QByteArray(c.Bytes, 4));
    }
}

TEST(Crc32, CheckValuesOfBothFlavours)
{
    EXPECT_EQ(Crc32Ieee(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32Ogg(QByteArray("123456789")), 0x89A1897Fu);
    // Feeding in pieces gives the same result.
    EXPECT_EQ(Crc32Ieee("56789", 5, Crc32Ieee("1234", 4)), 0xCBF43926u);
    EXPECT_EQ(Crc32Ogg("56789", 5, Crc32Ogg("1234", 4)), 0x89A1897Fu);
}

TEST(TextEncoding, DecodesEveryEncodingUpToItsTerminator)
{
    SetAnsiCodePage(QStringLiteral("1251"));
    const struct {
        TTextEncoding Encoding;
        QByteArray Bytes;
        QString Text;
    } cases[] = {
        {teAnsi, QByteArray("\xCA\xE8\xED\xEE\0tail", 9), QStringLiteral("Кино")},
        {teUtf8, QByteArray("\xEF\xBB\xBF\xD0\x9A\xD0\xB8\0x", 8), QStringLiteral("Ки")},
        {teUtf16, QByteArray("\xFF\xFE\x1A\x04\x38\x04\0\0x", 9), QStringLiteral("Ки")},
        {teUtf16, QByteArray("\xFE\xFF\x04\x1A\x04\x38", 6), QStringLiteral("Ки")},
        {teUtf16, QByteArray("\x1A\x04", 2), QStringLiteral("К")},   // no mark: little-endian
        {teUtf16BE, QByteArray("\x04\x1A\x00\x41\x00\x00", 6), QStringLiteral("КA")},
        {teUtf16, QByteArray("\xFF\xFE\x41\x00\x42", 5), QStringLiteral("A")},   // odd byte dropped
        {teUtf16, QByteArray(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeText(c.Encoding, c.Bytes), c.Text) << c.Bytes.toHex().constData();
    SetAnsiCodePage(QStringLiteral("1252"));
}

TEST(TextEncoding, EncodeRoundTripsAndSkipFindsTheNextField)
{
    for (TTextEncoding e : {teAnsi, teUtf16, teUtf16BE, teUtf8}) {
        const QByteArray bytes = EncodeText(e, QStringLiteral("Abc"), true) + "rest";
        EXPECT_EQ(DecodeText(e, bytes), QStringLiteral("Abc")) << int(e);
        const qsizetype next = SkipText(e, bytes.constData(), bytes.size(), 0);
        EXPECT_EQ(bytes.mid(next), QByteArray("rest")) << int(e);
    }
    EXPECT_EQ(EncodeText(teUtf16, QStringLiteral("A")).toHex(), QByteArray("fffe4100"));
    // A UTF-16 terminator only counts on an even offset: 0x41 0x00 0x00 0x42 is "A" then "B"-ish bytes.
    const QByteArray odd("\x41\x00\x00\x42\x00\x00", 6);
    EXPECT_EQ(SkipText(teUtf16BE, odd.constData(), odd.size(), 0), 6);
}

TEST(FileReader, ReadAtAndShortReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(WriteFileBytes(path, "0123456789"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadAt(f, 2, 3), QByteArray("234"));
    EXPECT_EQ(ReadAt(f, 8, 10), QByteArray("89"));
    EXPECT_EQ(ReadAt(f, -1, 3), QByteArray());
    char buf[4];
    EXPECT_TRUE(ReadExactly(f, 6, buf, 4));
    EXPECT_FALSE(ReadExactly(f, 7, buf, 4));
    TFileLock lock(f);
    EXPECT_TRUE(lock.Locked());
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    TFileLock second(other);   // another open file description: the lock is refused
    EXPECT_FALSE(second.Locked());
    EXPECT_EQ(TagStatusText(tsWriteError), QStringLiteral("write error"));
}

// The readers' file: the same answers as QFile at every offset, and no hang on what is not a regular file.
TEST(FileReader, FileSourceReadsLikeAFileAndRefusesWhatIsNotOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(WriteFileBytes(path, "0123456789"));
    TFileSource f(path);
    ASSERT_TRUE(f.OpenForReading());
    EXPECT_EQ(f.size(), 10);
    EXPECT_EQ(ReadAt(f, 2, 3), QByteArray("234"));
    EXPECT_EQ(ReadAt(f, 8, 10), QByteArray("89"));
    EXPECT_EQ(ReadAt(f, 12, 3), QByteArray());
    EXPECT_EQ(f.read(4), QByteArray());   // at the end after the last read
    ASSERT_TRUE(f.seek(0));
    EXPECT_EQ(f.read(4), QByteArray("0123"));
    EXPECT_EQ(f.read(4), QByteArray("4567"));   // reads go on from where the last one ended
    char buf[4];
    EXPECT_TRUE(ReadExactly(f, 6, buf, 4));
    EXPECT_FALSE(ReadExactly(f, 7, buf, 4));

    TFileSource missing(dir.filePath(QStringLiteral("none")));
    EXPECT_FALSE(missing.OpenForReading());
    EXPECT_FALSE(missing.errorString().isEmpty());
    TFileSource folder(dir.path());
    EXPECT_FALSE(folder.OpenForReading());
    const QString fifo = dir.filePath(QStringLiteral("pipe.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TFileSource pipe(fifo);
    EXPECT_FALSE(pipe.OpenForReading());   // opening it for reading would wait for a writer
}

// A song read before its write went through a descriptor of its own: while an edit of the file is shared on this
// thread, a reader of its path reads through that edit (the file it locked, even when another took the name since),
// and readers of other paths, or on other threads, read the file as usual.
TEST(FileReader, FileSourceOfASharedEditReadsThroughTheEdit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.mp3"));
    const QString replacement = dir.filePath(QStringLiteral("new.mp3"));
    ASSERT_TRUE(WriteFileBytes(path, "edited file") && WriteFileBytes(replacement, "the other file"));
    SetEditJournalFolder(dir.filePath(QStringLiteral("journal")));
    TFileEdit edit(path);
    ASSERT_TRUE(edit.Open()) << qPrintable(edit.ErrorString());
    const TFileEditShare share(edit);
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);
    TFileSource through(path);
    ASSERT_TRUE(through.OpenForReading());
    EXPECT_EQ(through.size(), 11);
    EXPECT_EQ(through.Handle(), -1);
    EXPECT_EQ(ReadAt(through, 0, 100), QByteArray("edited file"));
    EXPECT_EQ(ReadAt(through, 7, 2), QByteArray("fi"));
    QByteArray elsewhere;
    std::thread([&] {
        TFileSource plain(path);
        if (plain.OpenForReading())
            elsewhere = ReadAt(plain, 0, 100);
    }).join();
    EXPECT_EQ(elsewhere, QByteArray("the other file"));
    SetEditJournalFolder(QString());
}

// Small reads are served from blocks read ahead: every mix of small and large reads, inside a block, across
// its end, at the file's end and back at earlier places, gives the file's bytes; a file opened again is read
// afresh.
TEST(FileReader, FileSourceReadsAheadWithoutChangingWhatIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    QByteArray bytes(100000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 5);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    TFileSource f(path);
    ASSERT_TRUE(f.OpenForReading());
    const struct {
        qint64 Offset, Size;
    } reads[] = {{0, 4},        {0, 10},       {10, 4096}, {16380, 10},  {20000, 8192}, {99990, 100},
                 {16000, 300},  {0, 16384},    {5, 20000}, {99872, 128}, {50000, 1},    {3, 2},
                 {66000, 4095}, {66000, 4096}, {99999, 1}, {100000, 4},  {81000, 30000}};
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::Message() << r.Size << " bytes at " << r.Offset);
        EXPECT_EQ(ReadAt(f, r.Offset, r.Size), bytes.mid(r.Offset, r.Size));
    }
    f.close();
    bytes.fill('x');
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    ASSERT_TRUE(f.OpenForReading());
    EXPECT_EQ(ReadAt(f, 0, 4), QByteArray("xxxx"));
}
