// The iTunes-style metadata of MP4/M4A/M4B files: the item atoms under "moov" > "udta" > "meta" > "ilst",
// each with optional "mean"/"name" (freeform "----" items) and one or more "data" atoms.
#pragma once

#include "formats/toolkit/ReadDepth.h"
#include "formats/toolkit/TagStatus.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TFileEdit;
class TMP4Source;
class TMP4Atom;
class TMP4Tag;

// Four 8-bit characters; the iTunes names start with 0xA9 ("\xA9nam").
using TAtomName = QByteArray;

// Type indicators of "data" atoms.
enum TMP4DataType : uint32_t {
    mdtImplicit = 0,   // numbers without a declared type ("trkn", "disk", "gnre")
    mdtUtf8 = 1,
    mdtJpeg = 13,
    mdtPng = 14,
    mdtSigned = 21,
};

class TMP4AtomData {
public:
    QByteArray Data;   // the payload
    uint32_t DataType = mdtUtf8;
    QByteArray Reserved{4, '\0'};   // the locale bytes, written back as read
    TMP4Atom* Parent = nullptr;
    int Index = 0;

    // UTF-8 text; empty unless the type is text.
    QString GetAsText() const;
    void SetAsText(const QString& text);
    // Big-endian number of 1, 2, 4, 6 or 8 bytes (signed for type 21); -1 for other lengths.
    qint64 GetAsInteger() const;
    // The first N bytes big-endian; 0 unless the type is 0 or 21 and the payload is long enough.
    uint8_t GetAsInteger8() const;
    uint16_t GetAsInteger16() const;
    uint32_t GetAsInteger32() const;
    uint64_t GetAsInteger48() const;
    uint64_t GetAsInteger64() const;
    // Big-endian, type 0.
    void SetAsInteger8(uint8_t value);
    void SetAsInteger16(uint16_t value);
    void SetAsInteger32(uint32_t value);
    void SetAsInteger48(uint64_t value);
    void SetAsInteger64(uint64_t value);
    bool GetAsBool() const;
    void SetAsBool(bool value);   // one byte, type 21 as iTunes stores its flags

    // Removes this data item from its item; it is destroyed.
    bool Delete();
    void Clear();
    void Assign(const TMP4AtomData& other);
    qint64 WrittenSize() const { return Data.isEmpty() ? 0 : Data.size() + 16; }
    // The "data" atom; nothing for an empty payload.
    void Write(QByteArray& out) const;

private:
    uint64_t ReadNumber(int width) const;
    void SetNumber(uint64_t value, int width);
};

class TMP4Atom {
public:
    TAtomName ID;
    qint64 Size = 0;   // as read
    QByteArray mean;   // body of "mean" after its header (version/flags included)
    QByteArray name;   // body of "name" likewise
    std::vector<std::unique_ptr<TMP4AtomData>> Datas;
    TMP4Tag* Parent = nullptr;
    int Index = 0;

    TMP4AtomData* AddData();
    int Count() const { return int(Datas.size()); }
    TMP4AtomData* Data(int index) const;
    bool DeleteData(int index);
    void Deletemean() { mean.clear(); }
    void Deletename() { name.clear(); }
    // Removes the item from its tag; it is destroyed.
    bool Delete();
    // Drops data items without payload.
    void CompactAtomDataList();
    bool HasData() const;
    // 0 when the item has no data to write.
    qint64 CalculateAtomSize() const;
    void Write(QByteArray& out) const;
    void Assign(const TMP4Atom& other);

    // Texts of the freeform "mean" and "name" (after their version/flags).
    QString GetMean() const;
    QString GetName() const;
    void SetMean(const QString& text);
    void SetName(const QString& text);

    // On the first data item.
    QString GetAsText() const;   // text, or the number as decimal text, or empty
    void SetAsText(const QString& text);
    qint64 GetAsInteger() const;
    uint8_t GetAsInteger8() const;
    uint16_t GetAsInteger16() const;
    uint32_t GetAsInteger32() const;
    uint64_t GetAsInteger48() const;
    uint64_t GetAsInteger64() const;
    void SetAsInteger8(uint8_t value);
    void SetAsInteger16(uint16_t value);
    void SetAsInteger32(uint32_t value);
    void SetAsInteger48(uint64_t value);
    void SetAsInteger64(uint64_t value);
    bool GetAsBool() const;
    void SetAsBool(bool value);

    // Keeps the item's bytes as read when they differ from what Write makes of the same model (children
    // other than mean/name/data, a data atom without payload, a 64-bit size, another order): an item that
    // is not changed is then written back exactly as read.
    void KeepRead(const QByteArray& bytes);

private:
    TMP4AtomData* FirstOrNew();
    void Renumber();
    // The model's own rendering, without the bytes as read.
    qint64 ModelSize() const;
    void WriteModel(QByteArray& out) const;
    // The bytes as read, when the model still renders as it did when they were read; else null.
    const QByteArray* Unchanged() const;

    QByteArray FRead;       // the item as read; empty when the model renders it the same
    QByteArray FRendered;   // what the model rendered when FRead was kept
};

// One picture of "covr": its bytes and type indicator (13 JPEG, 14 PNG).
struct TMP4Cover {
    QByteArray Data;
    uint32_t DataType = mdtJpeg;
};

class TMP4Tag {
public:
    TMP4Tag() = default;
    TMP4Tag(const TMP4Tag&) = delete;
    TMP4Tag& operator=(const TMP4Tag&) = delete;

    QString FileName;
    bool Loaded = false;
    bool PicturesSkipped = false;   // read with TPictureData::Skip and "covr" was left out: not savable
    // False when the item walk stopped at a damaged item (a size past its parent or below its header): the
    // items behind it were not read, so the tag is not savable either.
    bool ReadWhole = true;
    qint64 StoppedAt = -1;   // file offset of the damaged item
    qint64 Size = 0;         // of the ilst as read
    std::vector<std::unique_ptr<TMP4Atom>> Atoms;
    uint8_t Version = 0;            // of "meta" as read
    uint32_t Flags = 0;             // 24 bits
    qint64 PaddingToWrite = 4088;   // at least a "free" atom of 4,096 bytes behind a rebuilt ilst (Padding.h)

    void Clear();
    int Count() const { return int(Atoms.size()); }
    void Assign(const TMP4Tag& other);

    // 0 an ilst was read; 1 no ilst; 4 cannot open; 5 read error; 9 the first atom is not "ftyp".
    int LoadFromFile(const QString& fileName);
    int LoadFromBytes(const QByteArray& bytes);
    // From a source the caller also reads the properties from (one open file for both).
    int LoadFromSource(TMP4Source& source, const QString& fileName, TPictureData pictures = TPictureData::Load);
    // From a device with positioned reads: the content of a file edit, read under its lock.
    int LoadFromDevice(QIODevice& device, const QString& fileName, TPictureData pictures = TPictureData::Load);
    // 0 written; 4 cannot open (missing, read-only, held by another writer past the wait); 5 the file's boxes
    // are damaged, or the tag was read only in part; 7 a layout the writer cannot change safely (fragmented,
    // or offsets beyond 32 bits); 9 not an MP4 file; 11 a chunk-offset table cannot be corrected (nothing
    // written); 6 write error; 65535 the tag was read without its pictures.
    // A tag without items empties the file's item list (a file without one is left as it is). A file that
    // does not exist is created holding only the tag. A failure leaves the file as it was; LastError() says why.
    int SaveToFile(const QString& fileName);
    // Into an open edit, read from its content; the caller commits. An empty file is refused.
    int SaveInto(TFileEdit& edit);
    // The same on a file held in memory (tests, fuzzing); empty bytes become a file holding only the tag.
    int SaveToBytes(QByteArray& bytes);
    const QString& LastError() const { return FLastError; }

    TMP4Atom* AddAtom(const TAtomName& name);   // null unless Name has four bytes
    TMP4Atom* FindAtom(const TAtomName& name) const;
    // The freeform "----" item with this mean and name, or null.
    TMP4Atom* FindFreeform(const QString& mean, const QString& name) const;
    TMP4Atom* AddFreeform(const QString& mean, const QString& name);
    bool DeleteAtom(int index);
    bool DeleteAtom(const TAtomName& name);
    // Size of the ilst to write: 0 when no item has data.
    qint64 CalculateSize() const;
    // The whole "ilst" atom; empty when there is nothing to write.
    QByteArray BuildIlst() const;

    QString GetText(const TAtomName& name) const;
    // Empty text deletes the item.
    void SetText(const TAtomName& name, const QString& text);
    qint64 GetInteger(const TAtomName& name) const;   // -1 when missing or unreadable
    uint8_t GetInteger8(const TAtomName& name) const;
    uint16_t GetInteger16(const TAtomName& name) const;
    uint32_t GetInteger32(const TAtomName& name) const;
    uint64_t GetInteger48(const TAtomName& name) const;
    uint64_t GetInteger64(const TAtomName& name) const;
    void SetInteger8(const TAtomName& name, uint8_t value);
    void SetInteger16(const TAtomName& name, uint16_t value);
    void SetInteger32(const TAtomName& name, uint32_t value);
    void SetInteger48(const TAtomName& name, uint64_t value);
    void SetInteger64(const TAtomName& name, uint64_t value);
    bool GetBool(const TAtomName& name) const;
    void SetBool(const TAtomName& name, bool value);

    // Every text of every item with that name, in file order.
    void GetMultipleValues(const TAtomName& name, QStringList& list) const;
    void SetMultipleValues(const TAtomName& name, const QStringList& list);

    int GetTrack() const;
    int GetTotalTracks() const;
    void SetTrack(int track, int totalTracks);   // both 0 delete "trkn"
    int GetDisc() const;
    int GetTotalDiscs() const;
    void SetDisc(int disc, int totalDiscs);   // both 0 delete "disk"

    // The "gnre" list name, else the text of "\xA9gen".
    QString GetGenre() const;
    // A list name goes to "gnre", any other text to "\xA9gen"; the other of the two is removed so that no
    // stale genre stays behind. Empty text removes both.
    void SetGenre(const QString& genre);

    QString GetMediaType() const;
    void SetMediaType(const QString& media);   // names outside the table change nothing
    QString GetPurchaseCountry() const;
    void SetPurchaseCountry(const QString& country);

    // Pictures of "covr", in order.
    std::vector<TMP4Cover> GetCovers() const;
    // Replaces the first picture (adding "covr" or its first data item when missing).
    void SetFirstCover(const QByteArray& data, uint32_t dataType);
    // Removes picture Index; the last one removes "covr".
    bool DeleteCover(int index);

private:
    int Load(TMP4Source& source, TPictureData pictures = TPictureData::Load);
    int Fail(int status, const QString& text);
    // Refuses a tag that would lose what it holds in the file; tsDone otherwise.
    int CheckSavable();
    void Renumber();

    QString FLastError;
};

// The names of the "gnre" numbers: index 1 to 148, index 0 and others empty.
QString MP4GenreName(int index);
// The "gnre" number of a list name (ignoring case; empty text gives 0), or -1.
int MP4GenreIndex(const QString& name);
