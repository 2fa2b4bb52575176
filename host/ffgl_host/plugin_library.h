// Loading a plug-in library and calling its plugMain exactly as a host does: one raw Call plus a
// thin typed wrapper per function code. Every wrapper is a single plugMain call and keeps the raw
// answer, so tests can check the exact bits the plug-in returned.
//
// Handle conventions: calls that an instance answers take the instance handle first; queries
// that the plug-in may answer from its prototype take an optional handle last (null, as hosts
// usually send). Where a wrapper also has a raw-record overload (GetRange, GetThumbnail, the
// text-buffer codes, SetTime), write index 0 as 0u: a bare 0 could also be a null record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ffgl_records.h"

namespace ffhost {

using ffgl::FFInstanceID;
using ffgl::FFMixed;

// One answer of plugMain, with the readings a host applies to it.
struct Answer {
    FFMixed raw;

    uint64_t Bits() const;  // all 64 bits
    uint32_t Low() const;   // the 32-bit value half
    uint32_t High() const;
    bool Failed() const { return Low() == ffgl::kFail; }
    bool Succeeded() const { return Low() == ffgl::kSuccess; }
    float AsFloat() const;  // the low 32 bits as a float
    void* AsPointer() const { return raw.PointerValue; }
    const char* AsText() const { return static_cast<const char*>(raw.PointerValue); }
    template <class Record>
    const Record* As() const {
        return static_cast<const Record*>(raw.PointerValue);
    }
};

// Code 41. min and max stay NaN when the plug-in does not write them.
struct RangeAnswer {
    Answer answer;
    float min;
    float max;
};

// Code 42 as hosts use it: one call with no pixel buffer for the size, then one with a buffer of
// exactly width x height words (so a plug-in that writes past it trips AddressSanitizer).
struct ThumbnailAnswer {
    Answer sizeAnswer;
    Answer pixelsAnswer;  // zero bits when the pixels were not asked for or the first call failed
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // row 0 at the top, as the plug-in wrote them
};

// Codes 50 and 51. The buffer starts filled with kUntouchedByte so a test can see what was
// written.
struct TextBufferAnswer {
    static constexpr char kUntouchedByte = '\x7f';
    Answer answer;
    std::vector<char> buffer;
    std::string Text() const;  // up to the first zero byte, or the whole buffer when none
};

// Code 46 with no room for events. count stays 0xFFFFFFFF when the plug-in does not write it.
struct ParamEventsAnswer {
    Answer answer;
    uint32_t count;
};

class PluginLibrary {
  public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;

    // Opens the library (dlopen RTLD_NOW | RTLD_LOCAL on Linux) and finds plugMain and
    // SetLogCallback. On failure answers false and Error() says why: the file is missing, is not
    // a loadable library, or exports no plugMain. A missing SetLogCallback is not an error here;
    // SetLogCallbackFunction() is then null.
    bool Load(const std::string& path);
    // Uses entry points that live in this process (a fake plug-in in a test); nothing is opened
    // or closed.
    void Adopt(ffgl::PlugMainFn plugMain, ffgl::SetLogCallbackFn setLogCallback,
               const std::string& name);
    void Unload();

    bool IsLoaded() const { return plugMain_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }
    // The OS library handle (dlopen's), null for adopted entry points.
    void* NativeHandle() const { return handle_; }
    ffgl::PlugMainFn PlugMainFunction() const { return plugMain_; }
    ffgl::SetLogCallbackFn SetLogCallbackFunction() const { return setLogCallback_; }

    // SetLogCallback; false when the library does not export it.
    bool SetLogCallback(ffgl::LogCallbackFn callback) const;
    // Installs the process-wide log capture (CapturedLog below).
    bool InstallLogCapture() const { return SetLogCallback(&AppendToCapturedLog); }
    static void AppendToCapturedLog(const char* line);

    // plugMain itself. Throws std::logic_error when nothing is loaded, so a test that forgot to
    // check Load() fails loudly instead of reading a made-up answer.
    FFMixed Call(uint32_t code, FFMixed value, FFInstanceID instance = nullptr) const;
    Answer CallUInt(uint32_t code, uint32_t value, FFInstanceID instance = nullptr) const;
    Answer CallPointer(uint32_t code, const void* value, FFInstanceID instance = nullptr) const;

    // Identity and library lifecycle.
    Answer GetInfo() const;                                      // 0: PluginInfoStruct*
    Answer GetExtendedInfo() const;                              // 13: PluginExtendedInfoStruct*
    Answer Initialise() const;                                   // 34
    Answer Deinitialise() const;                                 // 2
    Answer GetPluginCaps(uint32_t capability) const;             // 10
    Answer GetPluginShortName() const;                           // 33
    ThumbnailAnswer GetThumbnail(bool withPixels = true) const;  // 42
    Answer GetThumbnail(ffgl::GetThumbnailStruct* record) const;

    // Parameter queries.
    Answer GetNumParameters(FFInstanceID instance = nullptr) const;                         // 4
    Answer GetParameterName(uint32_t index, FFInstanceID instance = nullptr) const;         // 5
    Answer GetParameterType(uint32_t index, FFInstanceID instance = nullptr) const;         // 15
    Answer GetParameterDefault(uint32_t index, FFInstanceID instance = nullptr) const;      // 6
    Answer GetNumParameterElements(uint32_t index, FFInstanceID instance = nullptr) const;  // 31
    Answer GetParameterElementName(uint32_t index, uint32_t element,
                                   FFInstanceID instance = nullptr) const;  // 35
    Answer GetParameterElementValue(uint32_t index, uint32_t element,
                                    FFInstanceID instance = nullptr) const;       // 36
    RangeAnswer GetRange(uint32_t index, FFInstanceID instance = nullptr) const;  // 41
    Answer GetRange(ffgl::GetRangeStruct* record, FFInstanceID instance = nullptr) const;
    Answer GetParameterUsage(uint32_t index, FFInstanceID instance = nullptr) const;     // 32
    Answer GetParameterFlag(uint32_t index, FFInstanceID instance = nullptr) const;      // 45
    Answer GetNumFileExtensions(uint32_t index, FFInstanceID instance = nullptr) const;  // 43
    Answer GetFileExtension(uint32_t index, uint32_t entry,
                            FFInstanceID instance = nullptr) const;                  // 44
    Answer GetNumValueNames(uint32_t index, FFInstanceID instance = nullptr) const;  // 47
    Answer GetValueName(uint32_t index, uint32_t entry, FFInstanceID instance = nullptr) const;
    TextBufferAnswer GetParameterGroup(uint32_t index, uint32_t bufferSize,
                                       FFInstanceID instance = nullptr) const;  // 50
    Answer GetParameterGroup(ffgl::GetStringStruct* record, FFInstanceID instance = nullptr) const;

    // Parameter values of an instance.
    Answer GetParameterDisplay(FFInstanceID instance, uint32_t index) const;             // 7
    Answer SetParameterFloat(FFInstanceID instance, uint32_t index, float value) const;  // 8
    Answer SetParameterText(FFInstanceID instance, uint32_t index, const char* text) const;
    Answer SetParameter(FFInstanceID instance, const ffgl::SetParameterStruct* record) const;
    Answer GetParameter(FFInstanceID instance, uint32_t index) const;  // 9
    Answer SetParameterElementValue(FFInstanceID instance, uint32_t index, uint32_t element,
                                    float value) const;             // 37
    ParamEventsAnswer GetParamEvents(FFInstanceID instance) const;  // 46
    Answer GetParamEvents(FFInstanceID instance, ffgl::GetParamEventsStruct* record) const;
    TextBufferAnswer GetParameterDisplayName(FFInstanceID instance, uint32_t index,
                                             uint32_t bufferSize) const;  // 51
    Answer GetParameterDisplayName(FFInstanceID instance, ffgl::GetStringStruct* record) const;

    // Instance lifecycle and host notifications.
    Answer InstantiateGL(const ffgl::FFGLViewportStruct* viewport) const;  // 18
    // The handle from code 18, or null when it failed.
    FFInstanceID Instantiate(const ffgl::FFGLViewportStruct* viewport) const;
    Answer DeinstantiateGL(FFInstanceID instance) const;  // 19
    Answer ProcessOpenGL(FFInstanceID instance, const ffgl::ProcessOpenGLStruct* frame) const;
    Answer Resize(FFInstanceID instance, const ffgl::FFGLViewportStruct* viewport) const;  // 23
    Answer SetTime(FFInstanceID instance, double seconds) const;                           // 20
    Answer SetTime(FFInstanceID instance, const double* seconds) const;
    Answer SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) const;  // 38
    Answer SetBeatInfo(FFInstanceID instance, const ffgl::SetBeatInfoStruct* record) const;
    Answer SetHostInfo(FFInstanceID instance, const char* name, const char* version) const;  // 39
    Answer SetHostInfo(FFInstanceID instance, const ffgl::SetHostInfoStruct* record) const;
    Answer SetSampleRate(FFInstanceID instance, uint32_t rate) const;          // 40
    Answer Connect(FFInstanceID instance) const;                               // 21
    Answer Disconnect(FFInstanceID instance) const;                            // 22
    Answer GetInputStatus(FFInstanceID instance, uint32_t input) const;        // 16
    Answer EnablePluginCap(FFInstanceID instance, uint32_t capability) const;  // 49

  private:
    void* handle_ = nullptr;  // the OS library handle; null for adopted entry points
    ffgl::PlugMainFn plugMain_ = nullptr;
    ffgl::SetLogCallbackFn setLogCallback_ = nullptr;
    std::string path_;
    std::string error_;
};

// The lines the plug-in sent to the capture installed by InstallLogCapture, in order, for the
// whole process. A null line is recorded as "(null)" so it stays visible.
const std::vector<std::string>& CapturedLog();
void ClearCapturedLog();

ffgl::FFGLViewportStruct Viewport(uint32_t width, uint32_t height);

}  // namespace ffhost
