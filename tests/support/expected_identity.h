// Who the plug-in says it is before any instance exists, typed out once here and apart from the
// effect: the identity records and the preview image. The face tests of the Linux build and of
// the Windows build (under Wine) and the fuzzer hold the plug-in's answers to this record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace expected {

struct Version {
    uint32_t major, minor;
};
struct Identity {
    Version api;          // the FFGL version it is written for
    char uniqueId[5];     // four characters; the record holds no terminator
    const char* name;     // at most 16 characters, zero-padded in the record
    uint32_t pluginType;  // 0: an effect
    Version plugin;
    const char* description;
    const char* about;
};
constexpr Identity kIdentity = {
    {2, 1},           // FFGL 2.1
    "VQ37",           // no terminator in the record
    "ZAN EBS Alert",  // 13 characters, then three zeros
    0,                // an effect
    {2, 0},           // the plug-in's version
    "QZT Emergency Broadcast System overlay with propaganda alerts",
    "Fernwhistle Atelier",
};

// The identity record's 32 bytes as a little-endian host reads them: the API major and minor
// version, the identifier, the name padded with zeros to 16 bytes, the plug-in type.
constexpr size_t kIdentityRecordSize = 32;
constexpr std::array<unsigned char, kIdentityRecordSize> IdentityRecordBytes() {
    std::array<unsigned char, kIdentityRecordSize> bytes{};
    const auto word = [&bytes](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    word(0, kIdentity.api.major);
    word(4, kIdentity.api.minor);
    for (size_t i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<unsigned char>(kIdentity.uniqueId[i]);
    for (size_t i = 0; kIdentity.name[i] != '\0'; ++i)
        bytes[12 + i] = static_cast<unsigned char>(kIdentity.name[i]);
    word(28, kIdentity.pluginType);
    return bytes;
}

// The preview image: its size, and words at chosen pixels (red in the top byte, alpha in the
// bottom one, row 0 at the top).
constexpr uint32_t kPreviewWidth = 160;
constexpr uint32_t kPreviewHeight = 120;
constexpr uint32_t kPreviewBlack = 0x000000FFu;
constexpr uint32_t kPreviewBand = 0x330019FFu;  // the dark pink band behind the mark
constexpr uint32_t kPreviewPink = 0xFF0080FFu;
struct PreviewWord {
    uint32_t x, y, value;
};
constexpr PreviewWord kPreviewWords[] = {
    {0, 0, kPreviewBlack},      // a scan line
    {0, 1, 0x424242FFu},        // the first bar, its colour divided by 3
    {0, 72, kPreviewBlack},     // below the bars
    {0, 80, kPreviewBand},      // the band's first row
    {80, 82, kPreviewPink},     // the triangle's apex
    {80, 93, kPreviewBand},     // between the mark's stroke and its dot
    {80, 94, kPreviewBand},     // likewise
    {80, 95, kPreviewPink},     // the dot
    {30, 104, kPreviewPink},    // the left rule's first pixel
    {130, 104, kPreviewPink},   // the right rule's last
    {131, 104, kPreviewBand},   // just past it
    {159, 119, kPreviewBlack},  // the last pixel, below the band
};

}  // namespace expected
