/*
 * Loads a plug-in library, or adopts entry points already in the process, and sends each request
 * through the single function pointer plugMain_. The typed wrappers pack their arguments into an
 * integer or the address of a record, pass through CallUInt or CallPointer to Call, and hand back
 * the raw answer for the caller to interpret. Load or Adopt has to come first, since Call throws
 * without a plugMain_. Unload, which also runs on destruction and before each new load, closes
 * only a library that Load opened. Captured log lines sit outside the objects, in one list shared
 * by the process.
 */
#include "ffgl_host/plugin_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "ffgl_host/float_bits.h"
#include "ffgl_host/platform/dynamic_library.h"

#if defined(__ELF__)
// Defined by the GL call census (host/census) when a program links it: every plugMain call is
// then counted as one scope.
extern "C" void ffhost_census_enter() __attribute__((weak));
extern "C" void ffhost_census_leave() __attribute__((weak));
#endif

namespace ffhost {

namespace {

// A thumbnail bigger than this is taken as garbage rather than allocated.
constexpr uint64_t kMaxThumbnailPixels = 4096ull * 4096ull;
// Zero could not serve as the preset, because a plug-in may truly report that it has no events.
constexpr uint32_t kUnwrittenCount = 0xFFFFFFFFu;

// Built on first use, so it is ready whenever the first line arrives. No lock guards it:
// appending, reading and clearing must not overlap between threads.
std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

Answer MakeAnswer(FFMixed raw) {
    return Answer{raw};
}

// Around one plugMain call.
struct CensusScope {
    CensusScope() {
#if defined(__ELF__)
        // A weak function that nothing in the program defines has a null address, so without the
        // census this test skips the call.
        if (ffhost_census_enter != nullptr) ffhost_census_enter();
#endif
    }
    // Being a destructor, this closes the scope after plugMain has returned, and also when an
    // exception unwinds through it.
    ~CensusScope() {
#if defined(__ELF__)
        if (ffhost_census_leave != nullptr) ffhost_census_leave();
#endif
    }
};

}  // namespace

// Copies the bytes instead of reading a named member, so the result does not depend on which kind
// of value the plug-in stored. For 0x000000013F800000, Low() is 0x3F800000 and High() is 1.
uint64_t Answer::Bits() const {
    uint64_t bits;
    std::memcpy(&bits, &raw, sizeof bits);
    return bits;
}
uint32_t Answer::Low() const {
    return static_cast<uint32_t>(Bits());
}
uint32_t Answer::High() const {
    return static_cast<uint32_t>(Bits() >> 32);
}
// Reinterprets the low bits rather than converting the number: 0x3F800000 reads as 1.0, whatever
// the high half holds.
float Answer::AsFloat() const {
    return BitsFloat(Low());
}

// The search stops at the buffer's end, so an unterminated answer cannot cause an overrun. The
// bytes 'A', 'b', 0, 0x7f give "Ab"; an untouched buffer of four gives four 0x7f characters.
std::string TextBufferAnswer::Text() const {
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string(buffer.begin(), end);
}

// This is the live list, not a snapshot: later lines appear in it and ClearCapturedLog empties it.
// Copy it to compare before and after.
const std::vector<std::string>& CapturedLog() {
    return LogLines();
}
void ClearCapturedLog() {
    LogLines().clear();
}

ffgl::FFGLViewportStruct Viewport(uint32_t width, uint32_t height) {
    return ffgl::FFGLViewportStruct{0, 0, width, height};
}

PluginLibrary::~PluginLibrary() {
    Unload();
}

// The member initialisers have already set handle_ to null, so the Unload inside the assignment
// has nothing to close.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept {
    *this = std::move(other);
}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    // Without this test a self-move would close the library and then go on with null pointers.
    if (this != &other) {
        Unload();
        handle_ = other.handle_;
        plugMain_ = other.plugMain_;
        setLogCallback_ = other.setLogCallback_;
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        // Ownership has moved here; if other kept the handle, its destructor would close the
        // library under this object.
        other.handle_ = nullptr;
        other.plugMain_ = nullptr;
        other.setLogCallback_ = nullptr;
    }
    return *this;
}

// The previous plug-in goes first, so a failed load leaves the object empty rather than still
// holding the old one. path_ keeps the requested path even then, and Call names it in its
// exception.
bool PluginLibrary::Load(const std::string& path) {
    Unload();
    path_ = path;
    error_.clear();
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined is reported as not
    // found as well.
    if (!std::filesystem::exists(path, ec)) {
        error_ = "plug-in library not found: " + path;
        return false;
    }
    std::string reason;
    void* handle = platform::OpenLibrary(path, &reason);
    if (handle == nullptr) {
        error_ = "not a loadable library: " + path + " (" + reason + ")";
        return false;
    }
    auto plugMain = reinterpret_cast<ffgl::PlugMainFn>(platform::FindSymbol(handle, "plugMain"));
    if (plugMain == nullptr) {
        // handle_ is still unset here, so Unload would never close this handle.
        platform::CloseLibrary(handle);
        error_ = "library exports no plugMain: " + path;
        return false;
    }
    // Members are filled only after plugMain was found, so IsLoaded is true only for a library
    // that can be called.
    handle_ = handle;
    plugMain_ = plugMain;
    setLogCallback_ =
        reinterpret_cast<ffgl::SetLogCallbackFn>(platform::FindSymbol(handle, "SetLogCallback"));
    return true;
}

// handle_ stays null after the Unload, which is what keeps a later Unload from closing anything. A
// null plugMain is accepted, but IsLoaded then stays false and Call throws.
void PluginLibrary::Adopt(ffgl::PlugMainFn plugMain, ffgl::SetLogCallbackFn setLogCallback,
                          const std::string& name) {
    Unload();
    plugMain_ = plugMain;
    setLogCallback_ = setLogCallback;
    path_ = name;
    error_.clear();
}

// May be called repeatedly. It sends nothing to the plug-in, so DeinstantiateGL and Deinitialise
// are the caller's to send beforehand. Function pointers and instance handles taken from a loaded
// library must not be used afterwards.
void PluginLibrary::Unload() {
    if (handle_ != nullptr) platform::CloseLibrary(handle_);
    handle_ = nullptr;
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
}

bool PluginLibrary::SetLogCallback(ffgl::LogCallbackFn callback) const {
    if (setLogCallback_ == nullptr) return false;
    setLogCallback_(callback);
    return true;
}

// Static, so its address fits a plain callback pointer. The text is copied, so the plug-in may
// reuse its buffer as soon as this returns.
void PluginLibrary::AppendToCapturedLog(const char* line) {
    LogLines().emplace_back(line != nullptr ? line : "(null)");
}

FFMixed PluginLibrary::Call(uint32_t code, FFMixed value, FFInstanceID instance) const {
    if (plugMain_ == nullptr) {
        throw std::logic_error("plugMain called with no plug-in loaded (" + path_ + ")");
    }
    // Opened after the null check, so a call that throws for want of a plug-in is not counted. It
    // lives until plugMain_ has returned.
    const CensusScope census;
    return plugMain_(code, value, instance);
}

Answer PluginLibrary::CallUInt(uint32_t code, uint32_t value, FFInstanceID instance) const {
    return MakeAnswer(Call(code, ffgl::MixedUInt(value), instance));
}

// Only the address is passed on, so the caller's record must stay alive until plugMain returns.
// The wrappers below keep theirs in local variables for that long.
Answer PluginLibrary::CallPointer(uint32_t code, const void* value, FFInstanceID instance) const {
    return MakeAnswer(Call(code, ffgl::MixedPointer(value), instance));
}

// Identity and library lifecycle.

Answer PluginLibrary::GetInfo() const {
    // Codes that take no argument are sent with a value of 0 and, by the default argument, a null
    // instance.
    return CallUInt(ffgl::kGetInfo, 0);
}
Answer PluginLibrary::GetExtendedInfo() const {
    return CallUInt(ffgl::kGetExtendedInfo, 0);
}
Answer PluginLibrary::Initialise() const {
    return CallUInt(ffgl::kInitialise, 0);
}
Answer PluginLibrary::Deinitialise() const {
    return CallUInt(ffgl::kDeinitialise, 0);
}
Answer PluginLibrary::GetPluginCaps(uint32_t capability) const {
    return CallUInt(ffgl::kGetPluginCaps, capability);
}
Answer PluginLibrary::GetPluginShortName() const {
    return CallUInt(ffgl::kGetPluginShortName, 0);
}

Answer PluginLibrary::GetThumbnail(ffgl::GetThumbnailStruct* record) const {
    return CallPointer(ffgl::kGetThumbnail, record);
}

// Makes one or two plugMain calls. A 160 x 120 thumbnail first answers its size, then gets a
// zero-filled buffer of 19200 words. The reported width and height come from the first call, even
// if the second changes the record.
ThumbnailAnswer PluginLibrary::GetThumbnail(bool withPixels) const {
    ThumbnailAnswer result;
    ffgl::GetThumbnailStruct request{0, 0, nullptr};
    result.sizeAnswer = GetThumbnail(&request);
    result.pixelsAnswer = MakeAnswer(ffgl::MixedUInt(0));
    result.width = request.width;
    result.height = request.height;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits, but here gives
    // 4294967296 and is turned down by the limit below.
    const uint64_t count = uint64_t{request.width} * request.height;
    // An early return still carries the size answer and dimensions, so a refused or oversized
    // thumbnail can be examined; pixels stays empty.
    if (!withPixels || result.sizeAnswer.Failed() || count == 0 || count > kMaxThumbnailPixels) {
        return result;
    }
    result.pixels.assign(count, 0u);
    // The same record is sent again, so the plug-in sees the dimensions it reported along with the
    // buffer.
    request.pixels = result.pixels.data();
    result.pixelsAnswer = GetThumbnail(&request);
    return result;
}

// Parameter queries.

Answer PluginLibrary::GetNumParameters(FFInstanceID instance) const {
    return CallUInt(ffgl::kGetNumParameters, 0, instance);
}
Answer PluginLibrary::GetParameterName(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetParameterName, index, instance);
}
Answer PluginLibrary::GetParameterType(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetParameterType, index, instance);
}
Answer PluginLibrary::GetParameterDefault(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetParameterDefault, index, instance);
}
Answer PluginLibrary::GetNumParameterElements(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetNumParameterElements, index, instance);
}
Answer PluginLibrary::GetParameterElementName(uint32_t index, uint32_t element,
                                              FFInstanceID instance) const {
    const ffgl::GetParameterElementStruct record{index, element};
    return CallPointer(ffgl::kGetParameterElementName, &record, instance);
}
Answer PluginLibrary::GetParameterElementValue(uint32_t index, uint32_t element,
                                               FFInstanceID instance) const {
    const ffgl::GetParameterElementStruct record{index, element};
    return CallPointer(ffgl::kGetParameterElementValue, &record, instance);
}

// The record goes through untouched, null included, so a test can send what the index overload
// never would.
Answer PluginLibrary::GetRange(ffgl::GetRangeStruct* record, FFInstanceID instance) const {
    return CallPointer(ffgl::kGetRange, record, instance);
}
RangeAnswer PluginLibrary::GetRange(uint32_t index, FFInstanceID instance) const {
    // A preset of 0 would look like a real bound. NaN does not compare equal to itself, so test
    // for it with std::isnan.
    ffgl::GetRangeStruct record{index, std::nanf(""), std::nanf("")};
    const Answer answer = GetRange(&record, instance);
    return RangeAnswer{answer, record.min, record.max};
}

Answer PluginLibrary::GetParameterUsage(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetParameterUsage, index, instance);
}
Answer PluginLibrary::GetParameterFlag(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetParameterFlag, index, instance);
}
Answer PluginLibrary::GetNumFileExtensions(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetNumFileExtensions, index, instance);
}
Answer PluginLibrary::GetFileExtension(uint32_t index, uint32_t entry,
                                       FFInstanceID instance) const {
    const ffgl::GetParameterElementStruct record{index, entry};
    return CallPointer(ffgl::kGetFileExtension, &record, instance);
}
Answer PluginLibrary::GetNumValueNames(uint32_t index, FFInstanceID instance) const {
    return CallUInt(ffgl::kGetNumValueNames, index, instance);
}
Answer PluginLibrary::GetValueName(uint32_t index, uint32_t entry, FFInstanceID instance) const {
    const ffgl::GetParameterElementStruct record{index, entry};
    return CallPointer(ffgl::kGetValueName, &record, instance);
}

Answer PluginLibrary::GetParameterGroup(ffgl::GetStringStruct* record,
                                        FFInstanceID instance) const {
    return CallPointer(ffgl::kGetParameterGroup, record, instance);
}
TextBufferAnswer PluginLibrary::GetParameterGroup(uint32_t index, uint32_t bufferSize,
                                                  FFInstanceID instance) const {
    TextBufferAnswer result;
    // Filled before the call, because the plug-in writes straight into this storage. A bufferSize
    // of 0 sends a size of 0 with a pointer that may be null.
    result.buffer.assign(bufferSize, TextBufferAnswer::kUntouchedByte);
    ffgl::GetStringStruct record{index, result.buffer.data(), bufferSize};
    result.answer = GetParameterGroup(&record, instance);
    return result;
}

// Parameter values of an instance.

Answer PluginLibrary::GetParameterDisplay(FFInstanceID instance, uint32_t index) const {
    return CallUInt(ffgl::kGetParameterDisplay, index, instance);
}
Answer PluginLibrary::SetParameter(FFInstanceID instance,
                                   const ffgl::SetParameterStruct* record) const {
    return CallPointer(ffgl::kSetParameter, record, instance);
}
// The bits travel unchanged in the integer value: 0.5 is sent as 0x3F000000, not rounded to a
// whole number.
Answer PluginLibrary::SetParameterFloat(FFInstanceID instance, uint32_t index, float value) const {
    // The float sits in the low half and the high half is zero, as hosts send it.
    const ffgl::SetParameterStruct record{index, ffgl::MixedUInt(FloatBits(value))};
    return SetParameter(instance, &record);
}
// Uses the same function code as the float form. Nothing in the record tells the two apart, so the
// caller must pick the one that matches the parameter's type.
Answer PluginLibrary::SetParameterText(FFInstanceID instance, uint32_t index,
                                       const char* text) const {
    const ffgl::SetParameterStruct record{index, ffgl::MixedPointer(text)};
    return SetParameter(instance, &record);
}
Answer PluginLibrary::GetParameter(FFInstanceID instance, uint32_t index) const {
    return CallUInt(ffgl::kGetParameter, index, instance);
}
Answer PluginLibrary::SetParameterElementValue(FFInstanceID instance, uint32_t index,
                                               uint32_t element, float value) const {
    // Here the value is a plain float field of the record, with no packing into an FFMixed as in
    // SetParameterFloat.
    const ffgl::SetParameterElementValueStruct record{index, element, value};
    return CallPointer(ffgl::kSetParameterElementValue, &record, instance);
}

Answer PluginLibrary::GetParamEvents(FFInstanceID instance,
                                     ffgl::GetParamEventsStruct* record) const {
    return CallPointer(ffgl::kGetParamEvents, record, instance);
}
ParamEventsAnswer PluginLibrary::GetParamEvents(FFInstanceID instance) const {
    // No room and a null event pointer leave the plug-in only the count to report; the record
    // overload is the way to fetch the events themselves.
    ffgl::GetParamEventsStruct record{0, kUnwrittenCount, nullptr};
    const Answer answer = GetParamEvents(instance, &record);
    return ParamEventsAnswer{answer, record.count};
}

Answer PluginLibrary::GetParameterDisplayName(FFInstanceID instance,
                                              ffgl::GetStringStruct* record) const {
    return CallPointer(ffgl::kGetParameterDisplayName, record, instance);
}
TextBufferAnswer PluginLibrary::GetParameterDisplayName(FFInstanceID instance, uint32_t index,
                                                        uint32_t bufferSize) const {
    TextBufferAnswer result;
    // The same buffer scheme as GetParameterGroup, but for an instance the caller must name.
    result.buffer.assign(bufferSize, TextBufferAnswer::kUntouchedByte);
    ffgl::GetStringStruct record{index, result.buffer.data(), bufferSize};
    result.answer = GetParameterDisplayName(instance, &record);
    return result;
}

// Instance lifecycle and host notifications.

Answer PluginLibrary::InstantiateGL(const ffgl::FFGLViewportStruct* viewport) const {
    // Sent with a null instance, because the handle does not exist yet: it comes back in the
    // answer.
    return CallPointer(ffgl::kInstantiateGL, viewport);
}
FFInstanceID PluginLibrary::Instantiate(const ffgl::FFGLViewportStruct* viewport) const {
    const Answer answer = InstantiateGL(viewport);
    // Failure is tested first, since the failure code read as a pointer could pass for a handle.
    // Callers that need the exact answer use InstantiateGL.
    return answer.Failed() ? nullptr : answer.AsPointer();
}
// After a success the handle is spent and must not be passed to any other call.
Answer PluginLibrary::DeinstantiateGL(FFInstanceID instance) const {
    return CallUInt(ffgl::kDeinstantiateGL, 0, instance);
}
Answer PluginLibrary::ProcessOpenGL(FFInstanceID instance,
                                    const ffgl::ProcessOpenGLStruct* frame) const {
    return CallPointer(ffgl::kProcessOpenGL, frame, instance);
}
Answer PluginLibrary::Resize(FFInstanceID instance,
                             const ffgl::FFGLViewportStruct* viewport) const {
    return CallPointer(ffgl::kResize, viewport, instance);
}
Answer PluginLibrary::SetTime(FFInstanceID instance, const double* seconds) const {
    return CallPointer(ffgl::kSetTime, seconds, instance);
}
Answer PluginLibrary::SetTime(FFInstanceID instance, double seconds) const {
    // The time travels by address; the parameter itself is the storage and lasts until the call
    // returns.
    return SetTime(instance, &seconds);
}
Answer PluginLibrary::SetBeatInfo(FFInstanceID instance,
                                  const ffgl::SetBeatInfoStruct* record) const {
    return CallPointer(ffgl::kSetBeatInfo, record, instance);
}
Answer PluginLibrary::SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) const {
    const ffgl::SetBeatInfoStruct record{bpm, barPhase};
    return SetBeatInfo(instance, &record);
}
Answer PluginLibrary::SetHostInfo(FFInstanceID instance,
                                  const ffgl::SetHostInfoStruct* record) const {
    return CallPointer(ffgl::kSetHostInfo, record, instance);
}
Answer PluginLibrary::SetHostInfo(FFInstanceID instance, const char* name,
                                  const char* version) const {
    // The record carries the two pointers, so both strings must stay valid during the call.
    const ffgl::SetHostInfoStruct record{name, version};
    return SetHostInfo(instance, &record);
}
Answer PluginLibrary::SetSampleRate(FFInstanceID instance, uint32_t rate) const {
    return CallUInt(ffgl::kSetSampleRate, rate, instance);
}
Answer PluginLibrary::Connect(FFInstanceID instance) const {
    // Connect and Disconnect carry no data: the code and the instance are the whole message.
    return CallUInt(ffgl::kConnect, 0, instance);
}
Answer PluginLibrary::Disconnect(FFInstanceID instance) const {
    return CallUInt(ffgl::kDisconnect, 0, instance);
}
Answer PluginLibrary::GetInputStatus(FFInstanceID instance, uint32_t input) const {
    return CallUInt(ffgl::kGetInputStatus, input, instance);
}
Answer PluginLibrary::EnablePluginCap(FFInstanceID instance, uint32_t capability) const {
    return CallUInt(ffgl::kEnablePluginCap, capability, instance);
}

}  // namespace ffhost
