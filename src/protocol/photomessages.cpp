// The photo families' messages (NL_, CP_) and the photo connection's header and trailer.
#include "messagefields.h"
#include "protocol.h"

namespace hq::protocol {

using namespace fields;

QString UploadPhoto::code(PhotoFamily family, int slot)
{
    return numbered(prefix(family), code::UploadPhoto, slot);
}

QString NoPhoto::code(PhotoFamily family, int slot)
{
    return numbered(prefix(family), code::NoPhoto, slot);
}

QString StartUpload::code(PhotoFamily family, int slot)
{
    return numbered(prefix(family), code::StartUpload, slot);
}

QString UploadDone::code(PhotoFamily family, int slot)
{
    // The done code is the upload code plus the tail, for example "CP_UPLOADPHOTO-1-DONE".
    return join(numbered(prefix(family), code::UploadPhoto, slot), code::UploadDone);
}

QString UploadPhoto::encode() const
{
    return request(UploadPhoto::code(family, slot), {listingId, fileName});
}

QString NoPhoto::encode() const
{
    // The trailing empty field leaves the body ending in a separator after the listing id.
    return request(NoPhoto::code(family, slot), {listingId, QString()});
}

QString StartUpload::encode() const
{
    // This is a reply, so unlike the requests here it has no separator after uploadName.
    return reply(StartUpload::code(family, slot), {uploadId, uploadName});
}

QString UploadDone::encode() const
{
    return request(UploadDone::code(family, slot), {uploadId, uploadName});
}

QString PhotoHeader::encode() const
{
    // The slot travels as its decimal number. The empty last field makes the header end in a
    // separator.
    return request(code::PhotoOpenFile, {uploadId, QString::number(slot), uploadName, QString()});
}

QString photoTrailer()
{
    // With no fields, the trailer is the code and its separator.
    return request(code::PhotoCloseFile);
}

std::optional<UploadPhoto> UploadPhoto::decode(const WireMessage& m)
{
    // No tail is given, and numberAfter wants exactly one character after UPLOADPHOTO-, so a -DONE
    // code is never taken for an UploadPhoto.
    const auto numbered = numberedOf(m.code(), code::UploadPhoto, PhotoSlotCount, PhotoFamilies);
    return numbered ? std::optional<UploadPhoto>(UploadPhoto{numbered->first, numbered->second, m.field(1), m.field(2)})
                    : std::nullopt;
}

std::optional<NoPhoto> NoPhoto::decode(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::NoPhoto, PhotoSlotCount, PhotoFamilies);
    return numbered ? std::optional<NoPhoto>(NoPhoto{numbered->first, numbered->second, m.field(1)}) : std::nullopt;
}

std::optional<StartUpload> StartUpload::decode(const WireMessage& m)
{
    const auto numbered = numberedOf(m.code(), code::StartUpload, PhotoSlotCount, PhotoFamilies);
    return numbered ? std::optional<StartUpload>(StartUpload{numbered->first, numbered->second, m.field(1), m.field(2)})
                    : std::nullopt;
}

std::optional<UploadDone> UploadDone::decode(const WireMessage& m)
{
    // The -DONE tail is cut off first, then the rest is read like an upload code. A slot outside 1
    // to PhotoSlotCount gives nothing.
    const auto numbered = numberedOf(m.code(), code::UploadPhoto, PhotoSlotCount, PhotoFamilies, code::UploadDone);
    return numbered ? std::optional<UploadDone>(UploadDone{numbered->first, numbered->second, m.field(1), m.field(2)})
                    : std::nullopt;
}

std::optional<PhotoHeader> PhotoHeader::decode(const WireMessage& m)
{
    if (!is(m, code::PhotoOpenFile)) {
        return std::nullopt;
    }
    // The slot is one digit, nothing else.
    const QString slot = m.field(2);
    // An empty, longer or non-digit field fails. The slot is the digit's value and is not checked
    // against PhotoSlotCount here.
    if (slot.size() != 1 || !slot.front().isDigit()) {
        return std::nullopt;
    }
    return PhotoHeader{m.field(1), slot.front().digitValue(), m.field(3)};
}

bool isPhotoTrailer(const WireMessage& m)
{
    return is(m, code::PhotoCloseFile);
}

} // namespace hq::protocol
