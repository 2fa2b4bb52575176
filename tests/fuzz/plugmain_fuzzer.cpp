// Coverage-guided fuzzing of plugMain, driven the way a careless but sane host drives it. Each
// input decodes into a sequence of calls: any function code, any number, any float bit pattern,
// texts of any bytes up to a megabyte, records that are null or well formed, on the prototype and
// on live instances in a headless GL context. Records stay well formed where a real host keeps
// them so (a texture record names a real texture, a frame record's HostFBO a real framebuffer,
// a buffer is as long as the record says) and an instance handle is null or a live instance:
// anything else would be the host's crash, not ours.
//
// After every call the answer must be one the plug-in's table allows and the GL context must be
// back in its default state with no GL error; a frame drawn into the float target must hold no
// NaN or infinity. At the end of every input each instance must still render a normal, opaque
// frame once its parameters are back to this host's preset. A broken rule aborts, so libFuzzer
// keeps the input.
//
// Input layout, one call after another until the bytes run out (missing bytes read as 0):
//   selector byte: below 61 the function code itself; 61 to 68 a code far outside the table;
//                  69 a raw 32-bit code; 70 and 71 uninstall and install the log callback;
//                  72 sets every float-valued parameter to one value (an instance byte and a
//                  float follow; one set-parameter call each); above 72 the selector modulo 61
//   instance byte: modulo (live instances + 1); 0 is null, k the k-th live instance
//   then what the code takes (see the readers below). A parameter index may be given by name
//   (Reader::Parameter), as the seeds of tests/fuzz/make_corpus.sh give every one.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "expected_identity.h"
#include "expected_parameters.h"
#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "kit/ffgl_records.h"
#include "kit/log.h"

// Turns a byte string into a run of plugMain calls and aborts as soon as an answer, the GL state
// or a picture differs from a model kept beside the plug-in. LLVMFuzzerInitialize has to run
// first, since it fills g_gl. LLVMFuzzerTestOneInput then takes a code and an instance from the
// Reader, and DoCall builds the value, makes the call and judges the answer. Setters write to
// g_live once their answer has passed, and getters are compared with it. g_note describes the
// current call for Fault. Settle empties g_live, so the next input starts with no instances.
extern "C" ffgl::FFMixed plugMain(uint32_t functionCode, ffgl::FFMixed inputValue,
                                  ffgl::FFInstanceID instance);

namespace {

using ffgl::FFMixed;

constexpr uint8_t kEveryFloat = 72;  // the selector that sets every float-valued parameter
constexpr size_t kMaxLive = 4;       // each instantiation compiles two programs; keep inputs cheap
using expected::kPreviewHeight;
using expected::kPreviewWidth;
constexpr size_t kMaxTextBytes = size_t{1} << 20;
// Used as a modulus, so the longest buffer DoTextBuffer offers has 4095 bytes and the shortest has
// none.
constexpr size_t kMaxHostBuffer = 4096;
// Switched off in two places that must agree: DoInstantiate, right after an instance is made, and
// Settle, after the defaults are restored.
constexpr uint32_t kPresetOff[] = {kParamShowBanner, kParamShowTicker, kParamShowLabels};

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
// Reads the answer through its pointer member and drops the upper half, so an answer of
// 0x0000000100000005 counts as 5. Code that needs the whole pointer uses PointerValue itself.
uint32_t Low(FFMixed m) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m.PointerValue));
}
// Fills all 8 bytes, so the caller decides what stands above a 32-bit number: Mixed(5, 1) is
// 0x0000000100000005. The memcpy copies sizeof m bytes out of a 64-bit value, so FFMixed must not
// be larger than 8 bytes.
FFMixed Mixed(uint32_t low, uint32_t high) {
    FFMixed m;
    const uint64_t bits = (uint64_t{high} << 32) | low;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}

// What the current call was, for the report when a rule breaks.
struct CallNote {
    // Holds the decoded code, not the selector byte: selector 72 is noted as code 11.
    uint32_t code = 0;
    int instance = -1;  // index into the live list, -1 for null
    // Either the raw 8 bytes sent or the address of the record sent. It stays 0 for the calls
    // whose reader doesn't fill it in.
    uint64_t value = 0;
    // Counts from 1 within one input and skips the selectors that only switch the log callback. 0
    // means that no call of the input was running, as during set-up or in Settle.
    int callNumber = 0;
};
CallNote g_note;

// Prints g_note, so the note has to be filled in before plugMain is called, or the report
// describes an earlier call. Being noreturn, it lets callers go on without an else branch:
// CheckLogLine reads the line straight after its null test.
[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr,
                 "\n*** plugMain broke a rule on call %d: code %u, instance %d, value 0x%016llx\n"
                 "*** %s\n",
                 g_note.callNumber, g_note.code, g_note.instance,
                 static_cast<unsigned long long>(g_note.value), what.c_str());
    std::abort();
}

void Expect(bool ok, const std::string& what) {
    if (!ok) Fault(what);
}

// Compares the low 32 bits only, which suits status codes, counts and float bits alike. The
// message is put together after a mismatch, unlike with Expect, where the caller has built it
// before the test is made.
void ExpectLow(FFMixed answer, uint32_t expected, const char* what) {
    if (Low(answer) != expected)
        Fault(std::string(what) + ": answered " + std::to_string(Low(answer)) + ", expected " +
              std::to_string(expected));
}

void ExpectNull(FFMixed answer, const char* what) {
    Expect(answer.PointerValue == nullptr, std::string(what) + ": expected a null pointer");
}

// Proves only that the pointer is not null. The caller still reads the text through it, so this
// must happen before another plugMain call could change what it points to.
const char* ExpectText(FFMixed answer, const char* what) {
    Expect(answer.PointerValue != nullptr, std::string(what) + ": expected a text, got null");
    return static_cast<const char*>(answer.PointerValue);
}

// The argument is the framebuffer that should be bound: 0 outside a frame, the host's target
// during one. The GL errors are collected first, so those left by the plug-in call are taken
// before CheckDefaultState does its work, and all findings go into one report.
void ExpectDefaultState(uint32_t framebuffer) {
    std::vector<std::string> findings = ffhost::DrainGLErrors();
    for (const std::string& f : ffhost::CheckDefaultState(framebuffer))
        findings.push_back(f);
    if (findings.empty()) return;
    std::string text = "GL context not handed back in the default state:";
    for (const std::string& f : findings)
        text += "\n      " + f;
    Fault(text);
}

// Log lines reach the host as zero-terminated texts with the effect's prefix.
void CheckLogLine(const char* line) {
    // Runs inside a plugMain call, whenever the plug-in logs, so g_note already names the call at
    // fault. The null test must come first because the two tests below read the text.
    if (!line) Fault("log callback got a null line");
    if (std::strncmp(line, "ZanEBS: ", 8) != 0) Fault(std::string("log line: ") + line);
    // Stops reading after 4096 bytes, so an unterminated line is reported and not followed
    // further. A line of 4095 characters passes, one of 4096 does not.
    if (strnlen(line, 4096) == 4096) Fault("log line longer than 4 KB");
}

class Reader {
  public:
    static constexpr uint8_t kByName = 255;

    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    // Past the end it answers 0 and leaves pos_ where it is. Any cut-off input therefore still
    // decodes into a complete call, and Empty stays true from then on.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        // Least significant byte first, whatever the machine: the bytes 01 02 00 00 give 513.
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{Byte()} << (8 * i);
        return v;
    }
    uint64_t U64() {
        // The low word is read in a statement of its own. Two U32 calls in one expression have no
        // fixed order, and the same input could then decode differently under another compiler.
        const uint64_t low = U32();
        return low | (uint64_t{U32()} << 32);
    }
    // Up to n bytes; fewer when the input runs out.
    std::vector<char> Bytes(size_t n) {
        // The inner min keeps the subtraction from wrapping round if pos_ were ever beyond the
        // end. With 3 bytes left and n of 8, take is 3 and the caller has to cope with a shorter,
        // perhaps empty, vector.
        const size_t take = std::min(n, size_ - std::min(pos_, size_));
        std::vector<char> out(data_ + pos_, data_ + pos_ + take);
        pos_ += take;
        return out;
    }

    // Small numbers (indices in and just past the range) most of the time, else edge values or
    // any 32 bits.
    uint32_t Number() {
        static constexpr uint32_t kEdges[] = {13,         14,         100,        0x7FFFFFFF,
                                              0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 1u << 20};
        const uint8_t s = Byte();
        // Half of the byte values give 0 to 15. That range reaches the small indices quickly and
        // costs one input byte.
        if (s < 128) return s % 16;
        // Bytes 128 to 135 pick one of the eight edge values, so 133 gives 0xFFFFFFFF. From 136
        // on, four more bytes supply a raw number.
        if (s < 136) return kEdges[s - 128];
        return U32();
    }

    // A parameter index: read as Number() reads one, or, after the byte kByName, by name: a
    // length byte and that many bytes, the name of a parameter of the expected record (one past
    // the parameters for a name none has). The seeds address their parameters so, and stay
    // aimed at them when the layout grows.
    uint32_t Parameter() {
        if (pos_ >= size_ || data_[pos_] != kByName) return Number();
        ++pos_;
        const std::vector<char> name = Bytes(Byte());
        for (uint32_t i = 0; i < expected::kParameterCount; ++i) {
            const char* known = expected::kParameters[i].name;
            if (std::strlen(known) == name.size() &&
                std::memcmp(known, name.data(), name.size()) == 0)
                return i;
        }
        return kParamCount;
    }

    float Float() {
        const float kNaN = std::numeric_limits<float>::quiet_NaN();
        const float kInf = std::numeric_limits<float>::infinity();
        const float kEdges[] = {kNaN,
                                -kNaN,
                                FromBits(0x7FA00000),  // signalling NaN
                                FromBits(0x7FC12345),  // NaN with a payload
                                kInf,
                                -kInf,
                                0.0f,
                                -0.0f,
                                std::numeric_limits<float>::denorm_min(),
                                -std::numeric_limits<float>::denorm_min(),
                                FLT_MIN / 4.0f,
                                FLT_MAX,
                                -FLT_MAX,
                                1e30f,
                                -1e30f,
                                -1.0f,
                                7.5f,
                                0.5f,
                                1.0f,
                                2.0f,
                                3.0f,
                                0.01f,
                                0.0100001f,
                                0.001f,
                                1e-30f,
                                2147483648.0f,
                                -2147483904.0f,
                                1e10f};
        // Taken from the array, so a new edge value moves the start of the grid below along with
        // it. There are 28 entries now, which gives them bytes 0 to 27.
        constexpr uint8_t kEdgeCount = sizeof kEdges / sizeof kEdges[0];
        const uint8_t s = Byte();
        // Byte 0 is NaN, and a Reader that has run out answers 0, so a float read after the end of
        // the input is NaN.
        if (s < kEdgeCount) return kEdges[s];
        if (s < 200)
            return static_cast<float>(s - kEdgeCount) / 64.0f - 0.5f;  // a grid over -0.5..2
        // Bytes from 200 up take four more bytes as the float's bits, which reaches NaN payloads
        // and denormals the table doesn't hold.
        return FromBits(U32());
    }

    // The upper half of an 8-byte value the host filled only in its low half.
    uint32_t Garbage() { return (Byte() & 1) ? U32() : 0; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A zero-terminated text the host owns for the duration of one call, or null; exactly as long
// as it needs to be, so a read past its end trips AddressSanitizer.
struct HostText {
    bool isNull = true;
    std::vector<char> bytes;  // with the terminator
    const char* Pointer() const { return isNull ? nullptr : bytes.data(); }
    // Gives what a receiver of a C string can see: a null text counts as an empty one, and a zero
    // byte inside the bytes ends the text there. The bytes 41 00 42 are stored as "A".
    std::string AsStored() const { return isNull ? std::string() : std::string(bytes.data()); }
};

// Reads the kind first and then only the bytes that kind needs. Null returns early, while the
// other kinds share the terminator added at the end, which is why none of the cases adds its own.
HostText ReadText(Reader& r) {
    HostText t;
    const uint8_t kind = r.Byte() % 5;
    if (kind == 0) return t;  // null
    t.isNull = false;
    switch (kind) {
        case 1:  // empty
            break;
        case 2:  // bytes as the input gives them; a zero byte ends the text early
            // The length byte limits this kind to 255 characters. A shorter rest of the input
            // simply makes a shorter text.
            t.bytes = r.Bytes(r.Byte());
            break;
        case 3: {  // long: a short pattern repeated up to a megabyte
            // The length is 1 to 1048576 characters without the terminator, and five or more input
            // bytes are enough to ask for it: a short input can still produce a megabyte.
            const size_t length = r.U32() % kMaxTextBytes + 1;
            std::vector<char> pattern = r.Bytes(r.Byte() % 8 + 1);
            // The input may end right after the length, and the modulus in the loop below would
            // then divide by zero. The pattern itself may hold zero bytes, which AsStored accounts
            // for.
            if (pattern.empty()) pattern.push_back('A');
            t.bytes.resize(length);
            for (size_t i = 0; i < length; ++i)
                t.bytes[i] = pattern[i % pattern.size()];
            break;
        }
        default:  // every byte from 1 to 255 once
            for (int b = 1; b < 256; ++b)
                t.bytes.push_back(static_cast<char>(b));
            break;
    }
    t.bytes.push_back('\0');
    return t;
}

// What the host knows about one of its instances: every value it set, which the instance must
// answer back unchanged.
struct Live {
    // Owned by the plug-in. It is valid from DoInstantiate until the de-instantiate call, and the
    // entry leaves g_live at that point, so the handle isn't passed again.
    ffgl::FFInstanceID handle = nullptr;
    // Kept as bits, so that a NaN that was set can be compared with the one answered, payload
    // included.
    uint32_t floats[kFloatParamCount];
    // Indexed by parameter number minus kFirstTextParam. The entries start empty, which matches
    // the default text DoCall expects.
    std::string texts[kParamCount - kFirstTextParam];
    // One list per parameter, text parameters included. DoSetElement changes values in place but
    // never the length, so the element count stays that of the prototype.
    std::vector<float> elements[kParamCount];

    explicit Live(ffgl::FFInstanceID h);
};

// An option list's elements are the alert styles, each valued by its row; every other parameter
// has one element of value 0.
std::vector<float> PrototypeElements(uint32_t index) {
    // An index outside the table also gets the one-element list here. Callers that must tell an
    // unknown parameter apart test the index against kParamCount before they call.
    if (index >= kParamCount || kParams[index].type != ffgl::kTypeOption) return {0.0f};
    std::vector<float> values;
    for (int style = 0; style < kAlertStyleCount; ++style)
        values.push_back(static_cast<float>(style));
    return values;
}

Live::Live(ffgl::FFInstanceID h) : handle(h) {
    // The starting values come from the expected table and not from the plug-in. A new instance
    // whose values differ from that table fails at the first read.
    for (uint32_t i = 0; i < kFloatParamCount; ++i)
        floats[i] = Bits(expected::Default(i));
    for (uint32_t i = 0; i < kParamCount; ++i)
        elements[i] = PrototypeElements(i);
}

// The host's output when it composites in float: a NaN or infinite channel survives here (an
// 8-bit target clamps it away) and would spread through the host's mix.
constexpr uint32_t kFloatTargetWidth = 24;
constexpr uint32_t kFloatTargetHeight = 16;

size_t NonFiniteChannels(const ffhost::RenderTarget& target) {
    size_t bad = 0;
    // Counts single channels and not pixels, so one pixel that is NaN in all four adds 4.
    for (float v : target.ReadFloatsBottomUp())
        bad += std::isfinite(v) ? 0 : 1;
    return bad;
}

// The GL objects a host owns: input textures of several shapes and output framebuffers.
struct HostGL {
    ffhost::GLContext context;  // first, so it goes last
    ffhost::InputTexture textures[3];
    ffhost::RenderTarget targets[3];
    ffhost::RenderTarget floatTarget;
    ffhost::RenderTarget normalTarget;
    // Shows whether calls on other instances, or de-initialising, harm an instance that no input
    // addressed. Since it isn't in g_live, an instance byte can't select it.
    ffgl::FFInstanceID sentinel = nullptr;  // made once, never touched by the fuzzed calls
    // Overwritten by each RenderNormalFrame, and ExpectOpaque reads it, so the two must be called
    // in that order with no other frame between them.
    std::vector<uint8_t> pixels;
};
// Created once in LLVMFuzzerInitialize and kept for the whole process, so the GL objects and the
// sentinel carry over from one input to the next.
HostGL* g_gl = nullptr;
// Growing or erasing moves the entries, so a Live pointer is good for one call at most.
// LLVMFuzzerTestOneInput looks it up afresh each time.
std::vector<Live> g_live;

void FillPattern(ffhost::InputTexture& texture) {
    const ffgl::FFGLTextureStruct& rec = texture.Record();
    std::vector<uint8_t> rgba(size_t{rec.Width} * rec.Height * 4);
    // i is a byte offset and the casts keep the low 8 bits. The first pixel is 0, 255, 40, 0 and
    // the second 28, 251, 52, 44. Alpha varies and starts at 0, so an opaque output can't come
    // from merely copying the input's alpha.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 0] = static_cast<uint8_t>(i * 7);
        rgba[i + 1] = static_cast<uint8_t>(255 - i);
        rgba[i + 2] = static_cast<uint8_t>(i * 3 + 40);
        rgba[i + 3] = static_cast<uint8_t>(i * 11);
    }
    texture.Upload(rgba.data());
}

FFMixed Call(uint32_t code, FFMixed value, ffgl::FFInstanceID instance) {
    return plugMain(code, value, instance);
}

FFMixed SetFloat(ffgl::FFInstanceID instance, uint32_t index, float value) {
    // The float travels as its bits in the integer member, the same form DoSetParameter sends and
    // the getters expect back.
    ffgl::SetParameterStruct record{index, ffgl::MixedUInt(Bits(value))};
    return Call(ffgl::kSetParameter, ffgl::MixedPointer(&record), instance);
}
FFMixed SetText(ffgl::FFInstanceID instance, uint32_t index, const char* text) {
    ffgl::SetParameterStruct record{index, ffgl::MixedPointer(text)};
    return Call(ffgl::kSetParameter, ffgl::MixedPointer(&record), instance);
}

// A frame with a sane input into the 64 x 48 target; checks the answer and the state and leaves
// the picture in g_gl->pixels.
void RenderNormalFrame(ffgl::FFInstanceID instance, const char* who) {
    ffhost::FrameRecord frame;
    frame.SetHostFramebuffer(g_gl->normalTarget.Framebuffer()).AddInput(g_gl->textures[0]);
    // Transparent black is the one content both later checks reject: a plug-in that draws nothing
    // fails the colour test here, and a pixel it leaves out fails ExpectOpaque.
    g_gl->normalTarget.Clear(ffhost::Rgba8{0, 0, 0, 0});
    g_gl->normalTarget.Bind();
    const FFMixed answer = Call(ffgl::kProcessOpenGL, ffgl::MixedPointer(frame.Record()), instance);
    ExpectLow(answer, ffgl::kSuccess, who);
    // Must come before Unbind, because the host's framebuffer is expected to be still bound when
    // the plug-in returns.
    ExpectDefaultState(g_gl->normalTarget.Framebuffer());
    ffhost::RenderTarget::Unbind();
    g_gl->normalTarget.ReadPixels(&g_gl->pixels);
    bool anyColour = false;
    for (size_t i = 0; i < g_gl->pixels.size(); i += 4)
        anyColour |= (g_gl->pixels[i] | g_gl->pixels[i + 1] | g_gl->pixels[i + 2]) != 0;
    Expect(anyColour, std::string(who) + ": the picture is all black");
}

void ExpectOpaque(const char* who) {
    // Starts at 3 and steps by 4, so it visits the alpha bytes only. 255 is the only value that
    // counts as opaque in this 8-bit target.
    for (size_t i = 3; i < g_gl->pixels.size(); i += 4)
        Expect(g_gl->pixels[i] == 255, std::string(who) + ": a pixel with alpha below 1");
}

// Covers a wider set than kPresetOff: all the switches from the first to the last, both included.
// The steps are SetFloat calls, and g_live isn't updated, which suits the sentinel because it has
// no entry there.
void SetOverlayBlocks(ffgl::FFInstanceID instance, float on) {
    for (uint32_t i = kFirstShowSwitch; i <= kLastShowSwitch; ++i)
        ExpectLow(SetFloat(instance, i, on), ffgl::kSuccess, "switch set");
}

// The end of an input: whatever was sent, every instance draws a normal frame again once its
// values are back to this host's preset, and de-instantiates cleanly.
void Settle() {
    // Clears the last call's number and instance, so a failure from here on isn't blamed on that
    // call. The code stays that of a frame for all the steps, so the message text tells them
    // apart.
    g_note = CallNote{};
    g_note.code = ffgl::kProcessOpenGL;
    for (Live& live : g_live) {
        // Defaults come first and the preset second: the preset's switches are float parameters
        // too, and the other order would turn them back to their defaults. Element values, host
        // time and beat are not reset, so a normal picture must come out whatever they were left
        // at.
        for (uint32_t i = 0; i < kFloatParamCount; ++i)
            ExpectLow(SetFloat(live.handle, i, expected::Default(i)), ffgl::kSuccess,
                      "default set");
        for (uint32_t i : kPresetOff)
            ExpectLow(SetFloat(live.handle, i, 0.0f), ffgl::kSuccess, "preset");
        for (uint32_t i = kFirstTextParam; i < kParamCount; ++i)
            ExpectLow(SetText(live.handle, i, ""), ffgl::kSuccess, "text reset");
        RenderNormalFrame(live.handle, "normal frame after the input");
        ExpectOpaque("normal frame after the input");
        ExpectLow(Call(ffgl::kDeinstantiateGL, ffgl::MixedUInt(0), live.handle), ffgl::kSuccess,
                  "de-instantiate at the end");
        ExpectDefaultState(0);
    }
    // Clearing only after the loop keeps the references in it valid. The handles are dead by now,
    // and an entry left behind would be used by the next input.
    g_live.clear();
    ExpectLow(Call(ffgl::kDeinitialise, ffgl::MixedUInt(0), nullptr), ffgl::kSuccess,
              "de-initialise at the end");
    // Runs after de-initialise on purpose: that call must not take down an instance that still
    // exists. It also runs for an empty input, which has no other instance.
    RenderNormalFrame(g_gl->sentinel, "an untouched instance after the input");
    ExpectOpaque("an untouched instance after the input");
}

void CheckInfo(FFMixed answer) {
    Expect(answer.PointerValue != nullptr, "identity: null");
    const auto bytes = expected::IdentityRecordBytes();
    Expect(std::memcmp(answer.PointerValue, bytes.data(), bytes.size()) == 0, "identity record");
}

void CheckExtendedInfo(FFMixed answer) {
    const auto* info = static_cast<const ffgl::PluginExtendedInfoStruct*>(answer.PointerValue);
    const expected::Identity& e = expected::kIdentity;
    Expect(info != nullptr, "extended identity: null");
    Expect(info->PluginMajorVersion == e.plugin.major &&
               info->PluginMinorVersion == e.plugin.minor && info->Description &&
               std::strcmp(info->Description, e.description) == 0 && info->About &&
               std::strcmp(info->About, e.about) == 0 && info->FreeFrameExtendedDataSize == 0 &&
               info->FreeFrameExtendedDataBlock == nullptr,
           "extended identity record");
}

std::string DisplayOf(float value) {
    char text[64];
    // FLT_MAX prints as 46 characters, so 64 are enough for any float. The cut to 16 may fall
    // inside the fraction: 1e10 prints as 10000000000.000000 and is kept as 10000000000.0000.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return std::string(text).substr(0, 16);
}

void DoFrame(Reader& r, Live* live) {
    ffhost::FrameRecord frame;
    // 0 to 2 choose an 8-bit target of different size and 3 the float target, the only one that is
    // searched for NaN and infinity.
    const uint8_t pick = r.Byte() % 4;
    const bool inFloat = pick == 3;
    const GLuint framebuffer =
        inFloat ? g_gl->floatTarget.Framebuffer() : g_gl->targets[pick].Framebuffer();
    const uint8_t shape = r.Byte();
    // One shape in eight sends no record and another (remainder 1) a record without an input
    // array. The rest of the bytes are read all the same, so the calls that follow decode alike in
    // each case.
    const bool recordNull = shape % 8 == 0;
    const uint32_t count = r.Byte() % (ffhost::FrameRecord::kMaxInputs + 1);
    frame.SetHostFramebuffer(framebuffer);
    // Fills all the slots whatever count says, so a count up to kMaxInputs never promises the
    // plug-in more entries than the array has.
    for (uint32_t i = 0; i < ffhost::FrameRecord::kMaxInputs; ++i) {
        const uint8_t e = r.Byte();
        if (e % 6 == 0) {
            frame.AddNullInput();
            continue;
        }
        // Works on a copy, so the reported sizes can change without touching the host's own
        // record. For e = 0x81 the remainder by 6 is 3, so the input isn't null, the remainder by
        // 3 picks texture 0, and the top bit replaces Width alone.
        ffgl::FFGLTextureStruct texture = g_gl->textures[e % 3].Record();
        // The sizes a host reports, zero and odd ones included; the name stays a real texture.
        if (e & 0x80) texture.Width = r.Number();
        if (e & 0x40) texture.Height = r.Number();
        if (e & 0x20) texture.HardwareWidth = r.Number();
        if (e & 0x10) texture.HardwareHeight = r.Number();
        frame.AddInput(texture);
    }
    ffgl::ProcessOpenGLStruct* record = frame.Record();
    // Set after the inputs are added, so the count can be smaller than the number of entries, and
    // 0 even with a full array.
    record->numInputTextures = count;
    if (shape % 8 == 1) record->inputTextures = nullptr;
    const ffgl::FFGLTextureStruct* first =
        count >= 1 && record->inputTextures ? record->inputTextures[0] : nullptr;
    // The outcome hangs on the first input alone, and there only on its hardware size. A Width or
    // Height of 0, or a null second input, must still give success, while a hardware size of 0
    // must give a failure.
    const bool usable =
        !recordNull && first && first->HardwareWidth != 0 && first->HardwareHeight != 0;

    g_note.value = reinterpret_cast<uintptr_t>(recordNull ? nullptr : record);
    if (inFloat)
        g_gl->floatTarget.Bind();
    else
        g_gl->targets[pick].Bind();
    const FFMixed answer =
        Call(ffgl::kProcessOpenGL, ffgl::MixedPointer(recordNull ? nullptr : record),
             live ? live->handle : nullptr);
    // A refused frame goes through the same state check below, so failing early is no excuse for a
    // changed GL state.
    ExpectLow(answer, live && usable ? ffgl::kSuccess : ffgl::kFail, "process frame");
    ExpectDefaultState(framebuffer);
    if (inFloat) {
        const size_t bad = NonFiniteChannels(g_gl->floatTarget);
        Expect(bad == 0, std::to_string(bad) + " NaN or infinite channels in a float target");
    }
    ffhost::RenderTarget::Unbind();
}

void DoInstantiate(Reader& r) {
    const bool null = r.Byte() % 8 == 0;
    // Braces evaluate their members from left to right, so the four reads have a fixed order. They
    // stand before the early return so that a full list uses up the same bytes as one with room.
    ffgl::FFGLViewportStruct viewport{r.Number(), r.Number(), r.Number(), r.Number()};
    // Only a real instantiation is skipped at the limit. The null case makes no instance and may
    // run at any time.
    if (!null && g_live.size() >= kMaxLive) return;
    g_note.value = reinterpret_cast<uintptr_t>(null ? nullptr : &viewport);
    const FFMixed answer =
        Call(ffgl::kInstantiateGL, ffgl::MixedPointer(null ? nullptr : &viewport), nullptr);
    ExpectDefaultState(0);
    if (null) {
        ExpectLow(answer, ffgl::kFail, "instantiate without a viewport");
        return;
    }
    // A handle whose low half equals kFail counts as a failure, because a host that reads the
    // answer as a number would take it for one.
    Expect(answer.PointerValue != nullptr && Low(answer) != ffgl::kFail,
           "instantiate failed with a viewport");
    for (const Live& l : g_live)
        Expect(l.handle != answer.PointerValue, "a handle given twice");
    Expect(answer.PointerValue != g_gl->sentinel, "a handle given twice");
    g_live.emplace_back(answer.PointerValue);
    // This host's saved preset starts with the three costliest blocks off (the captions alone
    // are a draw call per font pixel), so most frames are cheap and the fuzzer runs many more
    // inputs; switching them on is one call away.
    Live& made = g_live.back();
    for (uint32_t index : kPresetOff) {
        ExpectLow(SetFloat(made.handle, index, 0.0f), ffgl::kSuccess, "preset");
        // The model has to follow the switch, or the first read of this parameter would be
        // compared with its default.
        made.floats[index] = Bits(0.0f);
    }
}

void DoSetParameter(Reader& r, Live* live) {
    const bool null = r.Byte() % 8 == 0;
    const uint32_t index = r.Parameter();
    const bool text = index < kParamCount && kParams[index].text;
    HostText t;
    ffgl::SetParameterStruct record{index, ffgl::MixedUInt(0)};
    float value = 0.0f;
    if (text) {
        t = ReadText(r);
        record.NewParameterValue = ffgl::MixedPointer(t.Pointer());
    } else {
        value = r.Float();
        record.NewParameterValue = Mixed(Bits(value), r.Garbage());
    }
    g_note.value = reinterpret_cast<uintptr_t>(null ? nullptr : &record);
    const FFMixed answer = Call(ffgl::kSetParameter, ffgl::MixedPointer(null ? nullptr : &record),
                                live ? live->handle : nullptr);
    if (!live || null || index >= kParamCount) {
        ExpectLow(answer, ffgl::kFail, "set parameter");
        return;
    }
    ExpectLow(answer, ffgl::kSuccess, "set parameter");
    if (text)
        live->texts[index - kFirstTextParam] = t.AsStored();
    else
        live->floats[index] = Bits(value);
}

// What a host sends when it loads a preset of one value everywhere.
void DoSetEveryFloat(Reader& r, Live* live) {
    const float value = r.Float();
    for (uint32_t index = 0; index < kFloatParamCount; ++index) {
        g_note.value = index;
        const FFMixed answer = SetFloat(live ? live->handle : nullptr, index, value);
        ExpectLow(answer, live ? ffgl::kSuccess : ffgl::kFail, "set every float parameter");
        if (live) live->floats[index] = Bits(value);
        ExpectDefaultState(0);
    }
}

void DoGetParameter(uint32_t index, Live* live, FFMixed answer) {
    // No instance is a failure, while an unknown index on a live instance answers 0. The order of
    // the tests keeps the two apart.
    if (!live) return ExpectLow(answer, ffgl::kFail, "get parameter without an instance");
    if (index < kFloatParamCount) return ExpectLow(answer, live->floats[index], "get parameter");
    if (index < kParamCount) {
        const char* text = ExpectText(answer, "get text parameter");
        const std::string& kept = live->texts[index - kFirstTextParam];
        // The comparison covers the whole text, so one shortened on its way through the plug-in is
        // caught even at a megabyte.
        Expect(std::strlen(text) == kept.size() && kept == text,
               "get text parameter: not the text that was set");
        return;
    }
    ExpectLow(answer, 0, "get parameter of an unknown index");  // 0.0
}

void DoDisplay(uint32_t index, Live* live, FFMixed answer) {
    if (!live) return ExpectLow(answer, ffgl::kFail, "display without an instance");
    if (index >= kParamCount) return ExpectNull(answer, "display of an unknown index");
    const char* text = ExpectText(answer, "display");
    // A text parameter displays in full. The 16-character limit below applies to numbers only.
    if (index >= kFirstTextParam) {
        Expect(live->texts[index - kFirstTextParam] == text, "display of a text parameter");
        return;
    }
    // Looks at 17 bytes at most, so a missing terminator is reported before the comparison below
    // reads the text to its end.
    Expect(strnlen(text, 17) <= 16, "display longer than 16 characters");
    Expect(DisplayOf(FromBits(live->floats[index])) == text,
           std::string("display of ") + kParams[index].name + ": " + text);
}

void DoElementQuery(uint32_t code, Reader& r, Live* live) {
    const bool null = r.Byte() % 8 == 0;
    ffgl::GetParameterElementStruct record{r.Parameter(), r.Number()};
    g_note.value = reinterpret_cast<uintptr_t>(null ? nullptr : &record);
    const FFMixed answer =
        Call(code, ffgl::MixedPointer(null ? nullptr : &record), live ? live->handle : nullptr);
    if (code == ffgl::kGetFileExtension) return ExpectNull(answer, "file extension");
    if (code == ffgl::kGetValueName) return ExpectLow(answer, ffgl::kFail, "value name");

    const std::vector<float> elements = null || record.ParameterNumber >= kParamCount
                                            ? std::vector<float>{}
                                            : (live ? live->elements[record.ParameterNumber]
                                                    : PrototypeElements(record.ParameterNumber));
    const bool found = record.ElementNumber < elements.size();
    if (code == ffgl::kGetParameterElementName) {
        if (!found) return ExpectNull(answer, "element name of no element");
        const char* name = ExpectText(answer, "element name");
        Expect(std::strcmp(name, record.ParameterNumber == 0
                                     ? expected::kStyles[record.ElementNumber].name
                                     : "") == 0,
               "element name");
        return;
    }
    if (!found) return ExpectLow(answer, ffgl::kFail, "element value of no element");
    ExpectLow(answer, Bits(elements[record.ElementNumber]), "element value");
}

void DoSetElement(Reader& r, Live* live) {
    const bool null = r.Byte() % 8 == 0;
    ffgl::SetParameterElementValueStruct record{r.Parameter(), r.Number(), r.Float()};
    g_note.value = reinterpret_cast<uintptr_t>(null ? nullptr : &record);
    const FFMixed answer =
        Call(ffgl::kSetParameterElementValue, ffgl::MixedPointer(null ? nullptr : &record),
             live ? live->handle : nullptr);
    const bool found = live && !null && record.ParameterNumber < kParamCount &&
                       record.ElementNumber < live->elements[record.ParameterNumber].size();
    ExpectLow(answer, found ? ffgl::kSuccess : ffgl::kFail, "set element value");
    if (found)
        live->elements[record.ParameterNumber][record.ElementNumber] = record.NewParameterValue;
}

void DoThumbnail(Reader& r) {
    const uint8_t shape = r.Byte();
    std::vector<uint32_t> pixels;
    // The two sizes start as arbitrary input bits, so the size check below passes only if the
    // plug-in writes both.
    ffgl::GetThumbnailStruct record{r.U32(), r.U32(), nullptr};
    // Odd shapes offer a pixel buffer, and even ones ask for the size alone, which must succeed as
    // well. The buffer is zeroed, so a pixel left unwritten fails the opacity check, which reads
    // alpha from the low byte of each word.
    if (shape & 1) {
        pixels.assign(size_t{kPreviewWidth} * kPreviewHeight, 0);
        record.pixels = pixels.data();
    }
    const bool null = shape % 8 == 0;
    const FFMixed answer =
        Call(ffgl::kGetThumbnail, ffgl::MixedPointer(null ? nullptr : &record), nullptr);
    if (null) return ExpectLow(answer, ffgl::kFail, "preview without a record");
    ExpectLow(answer, ffgl::kSuccess, "preview");
    Expect(record.width == kPreviewWidth && record.height == kPreviewHeight, "preview size");
    for (uint32_t word : pixels)
        Expect((word & 0xFF) == 0xFF, "preview pixel not opaque");
}

void DoTextBuffer(uint32_t code, Reader& r, Live* live) {
    const uint8_t shape = r.Byte();
    const bool null = shape % 8 == 0;
    std::vector<char> buffer;
    ffgl::GetStringStruct record{r.Parameter(), nullptr, 0};
    if (shape & 1) {
        buffer.assign(r.U32() % kMaxHostBuffer, '\x7f');
        record.buffer = buffer.empty() ? nullptr : buffer.data();
        record.bufferSize = static_cast<uint32_t>(buffer.size());
    }
    const FFMixed answer =
        Call(code, ffgl::MixedPointer(null ? nullptr : &record), live ? live->handle : nullptr);
    const bool ok =
        !null && record.bufferSize != 0 && (code == ffgl::kGetParameterGroup || live != nullptr);
    ExpectLow(answer, ok ? ffgl::kSuccess : ffgl::kFail, "parameter text into a host buffer");
    for (char c : buffer)
        Expect(c == '\x7f', "both parameter texts are empty: nothing to copy");
}

void DoParamEvents(Reader& r, Live* live) {
    const uint8_t shape = r.Byte();
    const bool null = shape % 8 == 0;
    std::vector<uint8_t> events;
    ffgl::GetParamEventsStruct record{0, r.U32(), nullptr};
    if (shape & 1) {
        record.capacity = r.Byte();
        // Gives 16 bytes per event, plus 1 so that a capacity of 0 still comes with a real
        // pointer.
        events.assign(size_t{record.capacity} * 16 + 1, 0);
        record.events = events.data();
    }
    const FFMixed answer = Call(ffgl::kGetParamEvents, ffgl::MixedPointer(null ? nullptr : &record),
                                live ? live->handle : nullptr);
    if (!live || null) return ExpectLow(answer, ffgl::kFail, "parameter events");
    ExpectLow(answer, ffgl::kSuccess, "parameter events");
    // With a live instance and a record the call succeeds with or without an event buffer, and it
    // must report no events in both cases.
    Expect(record.count == 0, "parameter events: a count other than 0");
}

// One plugMain call with a value of the shape the code takes.
void DoCall(uint32_t code, Reader& r, Live* live) {
    ffgl::FFInstanceID handle = live ? live->handle : nullptr;
    const auto simple = [&](uint32_t value) {
        const FFMixed m = Mixed(value, r.Garbage());
        std::memcpy(&g_note.value, &m, sizeof m);
        return Call(code, m, handle);
    };
    switch (code) {
        case ffgl::kGetInfo:
            return CheckInfo(simple(r.Number()));
        case ffgl::kGetExtendedInfo:
            return CheckExtendedInfo(simple(r.Number()));
        case ffgl::kInitialise:
        case ffgl::kDeinitialise:
            return ExpectLow(simple(r.Number()), ffgl::kSuccess, "initialise or de-initialise");
        case ffgl::kGetPluginCaps: {
            const uint32_t cap = r.Number();
            return ExpectLow(simple(cap), cap == 5 || cap == 10 || cap == 11 ? 1 : 0, "capability");
        }
        case ffgl::kGetInputStatus: {
            const uint32_t input = r.Number();
            return ExpectLow(simple(input), live && input == 0 ? 1 : ffgl::kFail, "input status");
        }
        case ffgl::kGetPluginShortName:
            return ExpectNull(simple(r.Number()), "short name");
        case ffgl::kGetThumbnail:
            return DoThumbnail(r);
        case ffgl::kInstantiateGL:
            return DoInstantiate(r);
        case ffgl::kDeinstantiateGL: {
            const FFMixed answer = simple(r.Number());
            ExpectDefaultState(0);
            if (!live) return ExpectLow(answer, ffgl::kFail, "de-instantiate without an instance");
            ExpectLow(answer, ffgl::kSuccess, "de-instantiate");
            g_live.erase(g_live.begin() + (live - g_live.data()));
            return;
        }
        case ffgl::kProcessOpenGL:
            return DoFrame(r, live);
        case ffgl::kResize: {
            const bool null = r.Byte() % 8 == 0;
            ffgl::FFGLViewportStruct viewport{r.Number(), r.Number(), r.Number(), r.Number()};
            const FFMixed answer =
                Call(code, ffgl::MixedPointer(null ? nullptr : &viewport), handle);
            return ExpectLow(answer, live && !null ? ffgl::kSuccess : ffgl::kFail, "resize");
        }
        case ffgl::kSetTime: {
            const bool null = r.Byte() % 8 == 0;
            double seconds;
            const uint64_t bits = r.U64();
            std::memcpy(&seconds, &bits, sizeof seconds);
            const FFMixed answer =
                Call(code, ffgl::MixedPointer(null ? nullptr : &seconds), handle);
            return ExpectLow(answer, live && !null ? ffgl::kSuccess : ffgl::kFail, "host time");
        }
        case ffgl::kSetBeatInfo: {
            const bool null = r.Byte() % 8 == 0;
            ffgl::SetBeatInfoStruct beat{r.Float(), r.Float()};
            const FFMixed answer = Call(code, ffgl::MixedPointer(null ? nullptr : &beat), handle);
            return ExpectLow(answer, live && !null ? ffgl::kSuccess : ffgl::kFail, "beat");
        }
        case ffgl::kSetHostInfo: {
            const bool null = r.Byte() % 8 == 0;
            const HostText name = ReadText(r);
            const HostText version = ReadText(r);
            ffgl::SetHostInfoStruct info{name.Pointer(), version.Pointer()};
            const FFMixed answer = Call(code, ffgl::MixedPointer(null ? nullptr : &info), handle);
            return ExpectLow(answer, live && !null ? ffgl::kSuccess : ffgl::kFail, "host info");
        }
        case ffgl::kSetSampleRate:
        case ffgl::kConnect:
        case ffgl::kDisconnect:
            return ExpectLow(simple(r.Number()), live ? ffgl::kSuccess : ffgl::kFail,
                             "instance notification");
        case ffgl::kGetNumParameters:
            return ExpectLow(simple(r.Number()), kParamCount, "parameter count");
        case ffgl::kGetParameterName: {
            const uint32_t index = r.Parameter();
            const FFMixed answer = simple(index);
            if (index >= kParamCount) return ExpectNull(answer, "name of an unknown index");
            Expect(std::strcmp(ExpectText(answer, "name"), kParams[index].name) == 0, "name");
            return;
        }
        case ffgl::kGetParameterType: {
            const uint32_t index = r.Parameter();
            return ExpectLow(simple(index),
                             index < kParamCount ? expected::kParameters[index].type : ffgl::kFail,
                             "type");
        }
        case ffgl::kGetParameterDefault: {
            const uint32_t index = r.Parameter();
            const FFMixed answer = simple(index);
            if (index >= kParamCount) return ExpectLow(answer, ffgl::kFail, "default");
            if (index >= kFirstTextParam) {
                Expect(*ExpectText(answer, "default text") == '\0', "default text not empty");
                return;
            }
            return ExpectLow(answer, Bits(expected::Default(index)), "default");
        }
        case ffgl::kGetParameterDisplay: {
            const uint32_t index = r.Parameter();
            return DoDisplay(index, live, simple(index));
        }
        case ffgl::kSetParameter:
            return DoSetParameter(r, live);
        case ffgl::kGetParameter: {
            const uint32_t index = r.Parameter();
            return DoGetParameter(index, live, simple(index));
        }
        case ffgl::kGetNumParameterElements: {
            const uint32_t index = r.Parameter();
            const uint32_t expected =
                index >= kParamCount
                    ? ffgl::kFail
                    : static_cast<uint32_t>(live ? live->elements[index].size()
                                                 : PrototypeElements(index).size());
            return ExpectLow(simple(index), expected, "element count");
        }
        case ffgl::kGetParameterElementName:
        case ffgl::kGetParameterElementValue:
        case ffgl::kGetFileExtension:
        case ffgl::kGetValueName:
            return DoElementQuery(code, r, live);
        case ffgl::kSetParameterElementValue:
            return DoSetElement(r, live);
        case ffgl::kGetRange: {
            const bool null = r.Byte() % 8 == 0;
            ffgl::GetRangeStruct range{r.Parameter(), r.Float(), r.Float()};
            const FFMixed answer = Call(code, ffgl::MixedPointer(null ? nullptr : &range), handle);
            if (null) return ExpectLow(answer, ffgl::kFail, "range without a record");
            ExpectLow(answer, ffgl::kSuccess, "range");
            Expect(Bits(range.min) == Bits(0.0f) && Bits(range.max) == Bits(1.0f), "range 0..1");
            return;
        }
        case ffgl::kGetParameterUsage: {
            const uint32_t index = r.Parameter();
            return ExpectLow(simple(index), index < kParamCount ? 0 : ffgl::kFail, "usage");
        }
        case ffgl::kGetParameterFlag: {
            const uint32_t index = r.Parameter();
            return ExpectLow(simple(index), index < kParamCount ? 1 : ffgl::kFail, "flag");
        }
        case ffgl::kGetNumFileExtensions:
        case ffgl::kGetNumValueNames:
            return ExpectLow(simple(r.Parameter()), 0, "list length");
        case ffgl::kGetParamEvents:
            return DoParamEvents(r, live);
        case ffgl::kGetParameterGroup:
        case ffgl::kGetParameterDisplayName:
            return DoTextBuffer(code, r, live);
        case ffgl::kEnablePluginCap:
            return ExpectLow(simple(r.Number()), ffgl::kFail, "enable capability");
        default: {
            // No such call: it fails whatever comes with it, a number or a record.
            static uint8_t junk[64];
            const uint8_t shape = r.Byte() % 3;
            const FFMixed answer = shape == 2 ? Call(code, ffgl::MixedPointer(junk), handle)
                                              : simple(shape == 0 ? 0 : r.Number());
            return ExpectLow(answer, ffgl::kFail, "unknown code");
        }
    }
}

uint32_t DecodeCode(uint8_t selector, Reader& r) {
    static constexpr uint32_t kFarCodes[] = {64,         100,        255,        1000,
                                             0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    // Selector 61 gives code 64 and 68 gives 0xFFFFFFFF. Only 69 reads further bytes. Above 71 the
    // codes repeat, so 72, 133, 194 and 255 are all code 11.
    if (selector < 61) return selector;
    if (selector < 69) return kFarCodes[selector - 61];
    if (selector == 69) return r.U32();
    return selector % 61;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_gl = new HostGL();
    // The context has to exist before the textures and framebuffers are made. Set-up failures exit
    // with 2 and do not abort, since no input is to blame for them.
    if (!g_gl->context.Create()) {
        std::fprintf(stderr, "no GL context: %s\n", g_gl->context.Error().c_str());
        std::exit(2);
    }
    bool made = g_gl->textures[0].Create(64, 48) &&
                g_gl->textures[1].Create(33, 17, 64, 32, ffhost::Rgba8{255, 0, 255, 255}) &&
                g_gl->textures[2].Create(1, 1) && g_gl->targets[0].Create(64, 48) &&
                g_gl->targets[1].Create(17, 9) && g_gl->targets[2].Create(1, 1) &&
                g_gl->normalTarget.Create(64, 48) &&
                g_gl->floatTarget.CreateFloat(kFloatTargetWidth, kFloatTargetHeight);
    if (!made) {
        std::fprintf(stderr, "could not make the host's textures and framebuffers\n");
        std::exit(2);
    }
    for (ffhost::InputTexture& t : g_gl->textures)
        FillPattern(t);
    // Installed before the first instantiation, so what the plug-in logs while it makes the
    // sentinel is checked as well.
    SetLogCallback(&CheckLogLine);
    const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(64, 48);
    const FFMixed answer = Call(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport), nullptr);
    if (answer.PointerValue == nullptr || Low(answer) == ffgl::kFail) {
        std::fprintf(stderr, "the plug-in does not instantiate at all\n");
        std::exit(2);
    }
    g_gl->sentinel = answer.PointerValue;
    SetOverlayBlocks(g_gl->sentinel, 0.0f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    SetLogCallback(&CheckLogLine);
    int calls = 0;
    while (!r.Empty()) {
        const uint8_t selector = r.Byte();
        if (selector == 70 || selector == 71) {
            SetLogCallback(selector == 71 ? &CheckLogLine : nullptr);
            continue;
        }
        const uint32_t code =
            selector == kEveryFloat ? ffgl::kSetParameter : DecodeCode(selector, r);
        const uint8_t which = r.Byte() % (g_live.size() + 1);
        Live* live = which == 0 ? nullptr : &g_live[which - 1];
        g_note = CallNote{code, which - 1, 0, ++calls};
        if (selector == kEveryFloat)
            DoSetEveryFloat(r, live);
        else
            DoCall(code, r, live);
        if (code != ffgl::kProcessOpenGL) ExpectDefaultState(0);
    }
    Settle();
    return 0;
}
