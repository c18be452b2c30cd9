// The ASF Header Object as an editable list of attributes, and our writer of it: the objects that hold
// attributes are rebuilt, every other object is kept byte for byte, the Data Object is never touched.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace Asf {

// GUIDs as they stand in the file (the first three fields little-endian).
extern const QByteArray kHeaderObject;
extern const QByteArray kDataObject;
extern const QByteArray kFilePropertiesObject;
extern const QByteArray kStreamPropertiesObject;
extern const QByteArray kAudioMedia;
extern const QByteArray kContentDescriptionObject;
extern const QByteArray kExtendedContentDescriptionObject;
extern const QByteArray kStreamBitratePropertiesObject;
extern const QByteArray kHeaderExtensionObject;
extern const QByteArray kHeaderExtensionReserved;
extern const QByteArray kMetadataObject;
extern const QByteArray kMetadataLibraryObject;

// "8CABDCA1-A947-11CF-8EE4-00C00C205365" to its 16 bytes in file order.
QByteArray GuidFromText(const char* text);

}   // namespace Asf

enum TAsfDataType : uint16_t {
    adtString = 0,
    adtBytes = 1,
    adtBool = 2,
    adtDword = 3,
    adtQword = 4,
    adtWord = 5,
    adtGuid = 6,
};

// Which object an attribute lives in.
enum TAsfPlace { apContentDescription, apExtendedContent, apMetadata, apMetadataLibrary };

struct TAsfAttribute {
    QString Name;
    uint16_t Stream = 0;
    uint16_t Language = 0;
    uint16_t Type = adtString;
    QByteArray Value;     // as stored in its object (strings UTF-16LE with their terminating zero)
    QByteArray RawName;   // the name's bytes as read, written back unchanged; empty for new attributes
    TAsfPlace Place = apExtendedContent;
};

// Result codes of the attribute calls, with the values the message table knows.
enum TAsfResult : uint32_t {
    arOk = 0,
    arNotImplemented = 0x80004001u,
    arPointer = 0x80004003u,
    arFail = 0x80004005u,
    arUnexpected = 0x8000FFFFu,
    arOutOfMemory = 0x8007000Eu,
    arInvalidArgument = 0x80070057u,
    arFileReadOnly = 0xC00D0018u,
    arFileOpenFailed = 0xC00D001Du,
    arInvalidStream = 0xC00D002Bu,
    arBufferTooSmall = 0xC00D07D1u,
    arNoAttribute = 0xC00D07F0u,
    arNotOpened = 0xC00D07F5u,
    arSizeTooSmall = 0xC00D0BD4u,
    arAttributeReadOnly = 0xC00D0BD6u,
};

class TAsfHeader {
public:
    // Parses a whole Header Object (its bytes from the GUID on); false when it is not one or is damaged.
    bool Parse(const QByteArray& header);

    const std::vector<TAsfAttribute>& Attributes() const { return FAttributes; }
    // Indices of the attributes of that name (compared without regard to case) on Stream, 0xFFFF for any.
    std::vector<int> Indices(const QString& name, uint16_t stream = 0xFFFF) const;
    int FirstIndex(const QString& name, uint16_t stream = 0xFFFF) const;

    TAsfResult Add(const QString& name, uint16_t stream, uint16_t type, const QByteArray& value);
    // Into the Metadata Library, where one name may have several values (other writers put only the
    // single-valued ones in the Extended Content Description).
    TAsfResult AddToLibrary(const QString& name, uint16_t stream, uint16_t type, const QByteArray& value);
    TAsfResult Modify(int index, uint16_t type, const QByteArray& value);
    TAsfResult Delete(int index);
    bool Changed() const { return FChanged; }

    // The new Header Object, for a file whose bytes after the old header number TailSize.
    QByteArray Render(qint64 tailSize) const;
    qint64 OriginalSize() const { return FOriginalSize; }

private:
    struct TObject {
        QByteArray Guid;
        QByteArray Bytes;   // the whole object as read
    };

    void Place(TAsfAttribute& a) const;
    bool ParseContentDescription(const QByteArray& object);
    bool ParseExtendedContent(const QByteArray& object);
    bool ParseMetadata(const QByteArray& object, TAsfPlace place);
    QByteArray RenderContentDescription() const;
    QByteArray RenderExtendedContent() const;
    QByteArray RenderMetadata(TAsfPlace place) const;
    QByteArray RenderHeaderExtension() const;
    bool Used(TAsfPlace place) const;
    void MarkDirty(TAsfPlace place)
    {
        FDirty[place] = true;
        FChanged = true;
    }

    std::vector<TObject> FObjects;
    std::vector<TObject> FExtensionObjects;
    int FExtensionIndex = -1;      // in FObjects
    QByteArray FExtensionPrefix;   // reserved GUID and field of the Header Extension, as read
    QByteArray FReserved;          // the two reserved bytes of the Header Object
    std::vector<TAsfAttribute> FAttributes;
    bool FDirty[4] = {};
    bool FChanged = false;
    qint64 FOriginalSize = 0;
    // Which object each place was read from: an index into FObjects, or into FExtensionObjects for the
    // two metadata objects; -1 when the header has none.
    int FSource[4] = {-1, -1, -1, -1};
};

// Text of UTF-16LE bytes up to the first zero character.
QString AsfString(const char* data, qsizetype size);
inline QString AsfString(const QByteArray& b) { return AsfString(b.constData(), b.size()); }
// UTF-16LE with the terminating zero character.
QByteArray AsfStringBytes(const QString& text);

// A value as text: strings as they read, Booleans "1" or "0", numbers in decimal; a null string for bytes and
// GUIDs (and numbers of the wrong size).
QString AsfValueText(uint16_t type, const char* data, qsizetype size);
inline QString AsfValueText(const TAsfAttribute& a)
{
    return AsfValueText(a.Type, a.Value.constData(), a.Value.size());
}
// Text as a value of Type in Place (Booleans take 4 bytes in the Extended Content Description, 2 elsewhere);
// empty, with Ok false, when the text is no value of that type.
QByteArray AsfValueBytes(uint16_t type, TAsfPlace place, const QString& text, bool* ok);
