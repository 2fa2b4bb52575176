// The records and codes that cross plugMain, laid out as FFGL 2.1 hosts pass them on 64-bit
// platforms. Shared by the plug-in's kit and by our own host library, so both sides agree on
// every byte; the static_asserts pin the layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ffgl {

// The 8-byte value plugMain takes and answers: a 32-bit number in the low half, or a pointer.
union FFMixed {
    // Assigning this member alone leaves the upper four bytes unset, so number answers are built
    // with MixedUInt, which fills all eight.
    uint32_t UIntValue;
    void* PointerValue;
};
static_assert(sizeof(FFMixed) == 8, "FFMixed is 8 bytes");

using FFInstanceID = void*;
using PlugMainFn = FFMixed (*)(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance);
using LogCallbackFn = void (*)(const char* line);
using SetLogCallbackFn = void (*)(LogCallbackFn callback);

constexpr uint32_t kSuccess = 0;
// Read as a pointer this is 0x00000000FFFFFFFF, not null, so a caller expecting a record from
// kGetInfo must compare the low half with it before following the pointer. Read as a float the
// bits are a NaN, so no ordinary parameter value can be mistaken for a failure.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// Function codes of plugMain.
enum FunctionCode : uint32_t {
    // The numbers are the contract with the host: they have gaps and must never be renumbered. A
    // code that plugMain does not handle answers kFail.
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    // Takes a pointer to FFGLViewportStruct and answers the new instance as a pointer, or kFail.
    // The host names that pointer as the instance in later calls, until kDeinstantiateGL releases
    // its GL objects and deletes it.
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialise = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileExtensions = 43,
    kGetFileExtension = 44,
    kGetParameterFlag = 45,
    kGetParamEvents = 46,
    kGetNumValueNames = 47,
    kGetValueName = 48,
    kEnablePluginCap = 49,
    kGetParameterGroup = 50,
    kGetParameterDisplayName = 51,
};

// Parameter type codes.
enum ParamType : uint32_t {
    kTypeBoolean = 0,
    kTypeStandard = 10,
    kTypeOption = 11,
    kTypeFile = 14,
    kTypeText = 100,
};

// Decides which half of the contract a value follows: a text pointer for these two types, float
// bits for the rest. A wrong answer here would make plugMain follow a number as an address, for
// example 0x3F800000 for a value of 1.0.
constexpr bool IsTextType(uint32_t type) {
    return type == kTypeText || type == kTypeFile;
}

// Capability numbers asked with kGetPluginCaps.
enum Capability : uint32_t {
    // Answered 1 even when no prototype can be made, while the two input counts need a prototype
    // and fail without one. A capability number not listed here answers 0, not kFail.
    kCapProcessOpenGL = 5,
    kCapMinInputs = 10,
    kCapMaxInputs = 11,
    kCapTopLeftTextureOrientation = 16,
};

struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];
    // A name of up to 15 characters is followed by a zero; one of 16 or more fills the field and
    // has no terminator, so readers must stop at 16 bytes.
    char PluginName[16];
    uint32_t PluginType;
};
static_assert(sizeof(PluginInfoStruct) == 32, "identity record size");
static_assert(offsetof(PluginInfoStruct, APIMinorVersion) == 4, "minor version offset");
static_assert(offsetof(PluginInfoStruct, PluginUniqueID) == 8, "identifier offset");
static_assert(offsetof(PluginInfoStruct, PluginName) == 12, "name offset");
static_assert(offsetof(PluginInfoStruct, PluginType) == 28, "type offset");

// Four bytes of padding follow FreeFrameExtendedDataSize to align the last pointer: 4 + 4 + 8 + 8
// + 4 + 4 + 8 = 40. With 32-bit pointers the asserts below stop the build.
struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "extended record size");
static_assert(offsetof(PluginExtendedInfoStruct, Description) == 8, "description offset");
static_assert(offsetof(PluginExtendedInfoStruct, About) == 16, "about offset");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24, "size offset");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32, "data offset");

struct FFGLViewportStruct {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(FFGLViewportStruct) == 16, "viewport record size");
static_assert(offsetof(FFGLViewportStruct, y) == 4 && offsetof(FFGLViewportStruct, width) == 8 &&
                  offsetof(FFGLViewportStruct, height) == 12,
              "viewport field offsets");

struct FFGLTextureStruct {
    uint32_t Width;
    uint32_t Height;
    uint32_t HardwareWidth;
    uint32_t HardwareHeight;
    uint32_t Handle;
};
static_assert(sizeof(FFGLTextureStruct) == 20, "texture record size");
static_assert(offsetof(FFGLTextureStruct, HardwareWidth) == 8 &&
                  offsetof(FFGLTextureStruct, HardwareHeight) == 12 &&
                  offsetof(FFGLTextureStruct, Handle) == 16,
              "texture field offsets");

struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    // An array of pointers to records, not of records: the step from one entry to the next is 8
    // bytes, not 20.
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
};
static_assert(sizeof(ProcessOpenGLStruct) == 24, "frame record size");
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8, "texture array offset");
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 16, "framebuffer offset");

struct SetParameterStruct {
    uint32_t ParameterNumber;
    // The type of the parameter, not anything in this record, tells which member is valid, so the
    // parameter must be looked up before the value is read.
    FFMixed NewParameterValue;  // a float in the low half, or a text pointer
};
static_assert(sizeof(SetParameterStruct) == 16, "set record size");
static_assert(offsetof(SetParameterStruct, NewParameterValue) == 8, "set value offset");

// The caller fills in parameterNumber and plugMain writes the two limits. An unknown parameter
// still succeeds and gets 0 to 1.
struct GetRangeStruct {
    uint32_t parameterNumber;
    float min;
    float max;
};
static_assert(sizeof(GetRangeStruct) == 12, "range record size");
static_assert(offsetof(GetRangeStruct, min) == 4 && offsetof(GetRangeStruct, max) == 8,
              "range field offsets");

// Codes 35 and 36: parameter index and element number; also codes 44 and 48 (index, entry).
struct GetParameterElementStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};
static_assert(sizeof(GetParameterElementStruct) == 8, "element record size");

struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    // A plain float rather than an FFMixed, which keeps the record at 12 bytes with no padding.
    float NewParameterValue;
};
static_assert(sizeof(SetParameterElementValueStruct) == 12, "element value record size");
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8,
              "element value offset");

struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    // When null, only width and height are filled in, so a host can ask for the size first.
    // Otherwise it must have room for width x height 32-bit words, since the record carries no
    // capacity: 160 x 120 needs 76,800 bytes.
    void* pixels;
};
static_assert(sizeof(GetThumbnailStruct) == 16, "preview record size");
static_assert(offsetof(GetThumbnailStruct, pixels) == 8, "preview pixels offset");

struct SetBeatInfoStruct {
    float bpm;
    float barPhase;
};
static_assert(sizeof(SetBeatInfoStruct) == 8, "beat record size");
static_assert(offsetof(SetBeatInfoStruct, barPhase) == 4, "bar phase offset");

struct SetHostInfoStruct {
    const char* name;
    const char* version;
};
static_assert(sizeof(SetHostInfoStruct) == 16, "host information record size");
static_assert(offsetof(SetHostInfoStruct, version) == 8, "host version offset");

struct GetParamEventsStruct {
    uint32_t capacity;
    // Written by plugMain, which sets it to 0 and leaves the events buffer untouched.
    uint32_t count;
    void* events;
};
static_assert(sizeof(GetParamEventsStruct) == 16, "event list record size");
static_assert(offsetof(GetParamEventsStruct, count) == 4 &&
                  offsetof(GetParamEventsStruct, events) == 8,
              "event list field offsets");

// Codes 50 and 51: a text copied into a buffer the host owns.
struct GetStringStruct {
    uint32_t parameterNumber;
    char* buffer;
    uint32_t bufferSize;
};
static_assert(sizeof(GetStringStruct) == 24, "text buffer record size");
static_assert(offsetof(GetStringStruct, buffer) == 8, "text buffer offset");
static_assert(offsetof(GetStringStruct, bufferSize) == 16, "text buffer size offset");

// A 32-bit answer sits in the low half with the high half zero (little-endian 64-bit).
inline FFMixed MixedUInt(uint32_t value) {
    // Widening to 64 bits first makes the copy cover the whole union. The bits of 1.0f,
    // 0x3F800000, become 0x000000003F800000, so a host that reads all eight bytes sees no leftover
    // stack contents above the number.
    const uint64_t bits = value;
    FFMixed m;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}
// The const is dropped only because the union holds a plain void*; receivers must not write
// through pointers to the registration records. A null pointer has the same bits as kSuccess.
inline FFMixed MixedPointer(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

}  // namespace ffgl
