// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PhotoMetadata.h"

#include <cstring>
#include <filesystem>

#include "support/TestSupport.h"

namespace lumivance::test {

// Builds the metadata fixture in memory: a hand-laid little-endian EXIF block with a single entry,
// a fixed XMP packet and, on request, an ICC profile read from disk. The EXIF bytes are appended
// strictly in file order, so the offsets written must agree with what follows.
std::shared_ptr<TPictureMetadata> MakeTestMetadata(bool withProfile) {
    auto m = std::make_shared<TPictureMetadata>();
    // Header, IFD0 at 8 with one entry (Make, ASCII) whose value lies after
    // the IFD, no next IFD.
    const std::string maker = std::string(kTestCameraMaker) + '\0';
    std::vector<uint8_t>& e = m->exif;
    auto le16 = [&](uint16_t v) { e.insert(e.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto le32 = [&](uint32_t v) { e.insert(e.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    e.insert(e.end(), {'I', 'I', 42, 0});
    le32(8);
    le16(1);
    le16(0x010F);
    le16(2);
    // The count includes the terminating NUL: "Lumicam" gives 8. Values over 4 bytes do not fit in
    // the entry, so an offset follows.
    le32(uint32_t(maker.size()));
    // Header 8, entry count 2, one entry 12 and next-IFD link 4 put the text at offset 26.
    le32(8 + 2 + 12 + 4);
    le32(0);
    e.insert(e.end(), maker.begin(), maker.end());
    m->xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Essai</rdf:li></rdf:Alt></dc:title>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    if (withProfile && std::filesystem::exists(kAdobeCompatibleProfile)) m->icc = ReadFile(kAdobeCompatibleProfile);
    return m;
}

}  // namespace lumivance::test
