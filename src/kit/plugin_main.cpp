// plugMain: the one entry point of the library. It turns the host's function codes and records
// into typed calls on the prototype or on an instance, and turns their results into FFMixed
// answers. Nothing thrown inside gets out: any exception becomes the failure value.
#include <atomic>
#include <cstring>
#include <mutex>

#include "kit/ffgl_plugin.h"
#include "kit/ffgl_records.h"
#include "kit/gl_loader.h"
#include "kit/log.h"
#include "kit/plugin_info.h"

using namespace ffgl;

namespace {

// The object that answers every query naming no instance; never given a GL context. Host
// threads may make their first calls at once: the lock lets exactly one of them build it, and a
// reader sees either no prototype or a finished one.
std::atomic<CFFGLPlugin*> g_prototype{nullptr};
std::mutex g_prototypeLock;

// The default of every text parameter, for as long as the library is loaded.
constexpr char kEmptyDefaultText[] = "";

FFMixed Fail() {
    return MixedUInt(kFail);
}
FFMixed Ok() {
    return MixedUInt(kSuccess);
}

FFMixed FloatAnswer(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return MixedUInt(bits);
}

float FloatFromMixed(FFMixed value) {
    float f;
    std::memcpy(&f, &value.UIntValue, sizeof f);
    return f;
}

template <typename T>
T* RecordFrom(FFMixed value) {
    return static_cast<T*>(value.PointerValue);
}

CFFGLPlugin* Prototype() {
    if (CFFGLPlugin* ready = g_prototype.load(std::memory_order_acquire)) return ready;
    const std::lock_guard<std::mutex> hold(g_prototypeLock);
    if (CFFGLPlugin* ready = g_prototype.load(std::memory_order_relaxed)) return ready;
    const PluginInfo* info = RegisteredPluginInfo();
    if (!info || !info->GetFactory()) return nullptr;
    if (info->BeforePrototypeHook()) info->BeforePrototypeHook()();
    CFFGLPlugin* made = nullptr;
    if (info->GetFactory()(&made) != kSuccess || !made) return nullptr;
    g_prototype.store(made, std::memory_order_release);
    return made;
}

void DestroyPrototype() {
    const std::lock_guard<std::mutex> hold(g_prototypeLock);
    CFFGLPlugin* gone = g_prototype.exchange(nullptr, std::memory_order_acq_rel);
    if (!gone) return;
    delete gone;
    const PluginInfo* info = RegisteredPluginInfo();
    if (info && info->AfterPrototypeHook()) info->AfterPrototypeHook()();
}

// A host that unloads the library without de-initialising it would leak the prototype; it has no
// GL to release, so destroying it at unload is always safe.
struct PrototypeReaper {
    ~PrototypeReaper() { DestroyPrototype(); }
};
PrototypeReaper g_prototypeReaper;

// Owns a half-made instance: whatever path leaves Instantiate early, thrown exceptions
// included, destroys it, after ReleaseGL once InitGL has been called.
struct PendingInstance {
    CFFGLPlugin* object = nullptr;
    bool glStarted = false;
    ~PendingInstance() {
        if (!object) return;
        if (glStarted) object->ReleaseGL();
        delete object;
    }
    CFFGLPlugin* Release() {
        CFFGLPlugin* made = object;
        object = nullptr;
        return made;
    }
};

FFMixed Instantiate(const FFGLViewportStruct* viewport) {
    const PluginInfo* info = RegisteredPluginInfo();
    if (!info || !viewport) return Fail();
    CFFGLPlugin* prototype = Prototype();
    if (!prototype) return Fail();

    PendingInstance pending;
    if (info->GetFactory()(&pending.object) != kSuccess || !pending.object) return Fail();
    CFFGLPlugin* instance = pending.object;

    // Every default of the prototype, handed over in index order.
    const uint32_t count = prototype->GetNumParams();
    for (uint32_t i = 0; i < count; ++i) {
        const ParamInfo* p = prototype->FindParam(i);
        if (!p) continue;
        const FFResult set = IsTextType(p->type)
                                 ? instance->SetParamText(p->index, kEmptyDefaultText)
                                 : instance->SetParamFloat(p->index, p->defaultValue);
        if (set == kFail) return Fail();
    }

    if (!LoadGLOnce()) return Fail();
    pending.glStarted = true;
    if (instance->InitGL(viewport) != kSuccess) return Fail();
    return MixedPointer(pending.Release());
}

FFMixed Thumbnail(GetThumbnailStruct* request) {
    const ThumbnailInfo* thumbnail = RegisteredThumbnailInfo();
    if (!request || !thumbnail) return Fail();
    request->width = thumbnail->Width();
    request->height = thumbnail->Height();
    if (request->pixels)
        std::memcpy(request->pixels, thumbnail->Pixels().data(),
                    thumbnail->Pixels().size() * sizeof(uint32_t));
    return Ok();
}

FFMixed Capability(CFFGLPlugin* prototype, uint32_t capability) {
    switch (capability) {
        case kCapProcessOpenGL:
            return MixedUInt(1);
        case kCapMinInputs:
            return prototype ? MixedUInt(prototype->GetMinInputs()) : Fail();
        case kCapMaxInputs:
            return prototype ? MixedUInt(prototype->GetMaxInputs()) : Fail();
        case kCapTopLeftTextureOrientation:
            return MixedUInt(prototype && prototype->TopLeftTextureOrientation() ? 1 : 0);
        default:
            return MixedUInt(0);
    }
}

// Queries the host may direct at an instance or, naming none, at the prototype.
CFFGLPlugin* InstanceOrPrototype(CFFGLPlugin* instance) {
    return instance ? instance : Prototype();
}

FFMixed ParameterQuery(uint32_t code, FFMixed value, CFFGLPlugin* instance) {
    CFFGLPlugin* prototype = Prototype();
    switch (code) {
        case kGetNumParameters:
            return prototype ? MixedUInt(prototype->GetNumParams()) : Fail();

        case kGetParameterName: {
            const ParamInfo* p = prototype ? prototype->FindParam(value.UIntValue) : nullptr;
            return MixedPointer(p ? p->name : nullptr);
        }
        case kGetParameterType: {
            const ParamInfo* p = prototype ? prototype->FindParam(value.UIntValue) : nullptr;
            return p ? MixedUInt(p->type) : Fail();
        }
        case kGetParameterDefault: {
            const ParamInfo* p = prototype ? prototype->FindParam(value.UIntValue) : nullptr;
            if (!p) return Fail();
            // Hosts keep these pointers from load time and hand them back after code 2 has
            // destroyed the prototype, so the text must outlive it: every default text is empty.
            return IsTextType(p->type) ? MixedPointer(kEmptyDefaultText)
                                       : FloatAnswer(p->defaultValue);
        }
        case kGetParameterDisplay:
            if (!instance) return Fail();
            return MixedPointer(instance->GetParamDisplay(value.UIntValue));

        case kSetParameter: {
            const auto* record = RecordFrom<const SetParameterStruct>(value);
            if (!instance || !record || !prototype) return Fail();
            const ParamInfo* p = prototype->FindParam(record->ParameterNumber);
            if (p && IsTextType(p->type))
                return MixedUInt(instance->SetParamText(
                    record->ParameterNumber,
                    static_cast<const char*>(record->NewParameterValue.PointerValue)));
            return MixedUInt(instance->SetParamFloat(record->ParameterNumber,
                                                     FloatFromMixed(record->NewParameterValue)));
        }
        case kGetParameter: {
            if (!instance) return Fail();
            const ParamInfo* p = instance->FindParam(value.UIntValue);
            if (p && IsTextType(p->type))
                return MixedPointer(instance->GetParamText(value.UIntValue));
            return FloatAnswer(instance->GetParamFloat(value.UIntValue));
        }
        case kGetNumParameterElements: {
            CFFGLPlugin* target = InstanceOrPrototype(instance);
            const ParamInfo* p = target ? target->FindParam(value.UIntValue) : nullptr;
            return p ? MixedUInt(static_cast<uint32_t>(p->elements.size())) : Fail();
        }
        case kGetParameterElementName:
        case kGetParameterElementValue: {
            const auto* record = RecordFrom<const GetParameterElementStruct>(value);
            CFFGLPlugin* target = InstanceOrPrototype(instance);
            const ParamInfo* p =
                target && record ? target->FindParam(record->ParameterNumber) : nullptr;
            const bool found = p && record->ElementNumber < p->elements.size();
            if (code == kGetParameterElementName)
                return MixedPointer(found ? p->elements[record->ElementNumber].name : nullptr);
            return found ? FloatAnswer(p->elements[record->ElementNumber].value) : Fail();
        }
        case kSetParameterElementValue: {
            const auto* record = RecordFrom<const SetParameterElementValueStruct>(value);
            if (!instance || !record) return Fail();
            ParamInfo* p = instance->FindParam(record->ParameterNumber);
            if (!p || record->ElementNumber >= p->elements.size()) return Fail();
            p->elements[record->ElementNumber].value = record->NewParameterValue;
            return Ok();
        }
        case kGetRange: {
            auto* record = RecordFrom<GetRangeStruct>(value);
            if (!record) return Fail();
            const ParamInfo* p =
                prototype ? prototype->FindParam(record->parameterNumber) : nullptr;
            record->min = p ? p->rangeMin : 0.0f;
            record->max = p ? p->rangeMax : 1.0f;
            return Ok();
        }
        case kGetParameterUsage: {
            const ParamInfo* p = prototype ? prototype->FindParam(value.UIntValue) : nullptr;
            return p ? MixedUInt(0) : Fail();
        }
        case kGetParameterFlag: {
            CFFGLPlugin* target = InstanceOrPrototype(instance);
            const ParamInfo* p = target ? target->FindParam(value.UIntValue) : nullptr;
            return p ? MixedUInt(1) : Fail();
        }
        case kGetNumFileExtensions:
            return MixedUInt(0);
        case kGetFileExtension:
            return MixedPointer(nullptr);
        case kGetNumValueNames:
            return MixedUInt(0);
        case kGetValueName:
            return Fail();

        case kGetParamEvents: {
            auto* record = RecordFrom<GetParamEventsStruct>(value);
            if (!instance || !record) return Fail();
            record->count = 0;
            return Ok();
        }
        case kGetParameterGroup:
        case kGetParameterDisplayName: {
            // Neither text is set for any parameter, so there is nothing to copy.
            const auto* record = RecordFrom<const GetStringStruct>(value);
            if (!record || record->bufferSize == 0) return Fail();
            if (code == kGetParameterDisplayName && !instance) return Fail();
            return Ok();
        }
        default:
            return Fail();
    }
}

FFMixed Dispatch(uint32_t code, FFMixed value, CFFGLPlugin* instance) {
    const PluginInfo* info = RegisteredPluginInfo();
    switch (code) {
        case kGetInfo:
            return info ? MixedPointer(info->GetInfo()) : Fail();
        case kGetExtendedInfo:
            return info ? MixedPointer(info->GetExtendedInfo()) : Fail();
        case kInitialise:
            return Prototype() ? Ok() : Fail();
        case kDeinitialise:
            DestroyPrototype();
            return Ok();
        case kGetPluginCaps:
            return Capability(Prototype(), value.UIntValue);
        case kGetPluginShortName: {
            CFFGLPlugin* target = InstanceOrPrototype(instance);
            return MixedPointer(target ? target->GetShortName() : nullptr);
        }
        case kGetThumbnail:
            return Thumbnail(RecordFrom<GetThumbnailStruct>(value));
        case kInstantiateGL:
            return Instantiate(RecordFrom<const FFGLViewportStruct>(value));
        case kEnablePluginCap:
            return Fail();

        case kGetNumParameters:
        case kGetParameterName:
        case kGetParameterType:
        case kGetParameterDefault:
        case kGetParameterDisplay:
        case kSetParameter:
        case kGetParameter:
        case kGetNumParameterElements:
        case kGetParameterElementName:
        case kGetParameterElementValue:
        case kSetParameterElementValue:
        case kGetRange:
        case kGetParameterUsage:
        case kGetParameterFlag:
        case kGetNumFileExtensions:
        case kGetFileExtension:
        case kGetNumValueNames:
        case kGetValueName:
        case kGetParamEvents:
        case kGetParameterGroup:
        case kGetParameterDisplayName:
            return ParameterQuery(code, value, instance);
        default:
            break;
    }

    // Everything below acts on one instance.
    if (!instance) return Fail();
    switch (code) {
        case kGetInputStatus:
            return MixedUInt(instance->GetInputStatus(value.UIntValue));
        case kDeinstantiateGL:
            instance->ReleaseGL();
            delete instance;
            return Ok();
        case kProcessOpenGL: {
            const auto* frame = RecordFrom<const ProcessOpenGLStruct>(value);
            return frame ? MixedUInt(instance->RenderFrame(frame)) : Fail();
        }
        case kResize:
            return MixedUInt(instance->Resize(RecordFrom<const FFGLViewportStruct>(value)));
        case kSetTime:
            // Hosts disagree on what this value is: most send a pointer to a double, some the
            // bits of a float by value. The effect never reads the host's time, so nothing is
            // read here either: a value taken for a pointer would crash the process.
            return value.PointerValue ? Ok() : Fail();
        case kSetBeatInfo: {
            const auto* beat = RecordFrom<const SetBeatInfoStruct>(value);
            return beat ? MixedUInt(instance->SetBeatInfo(beat->bpm, beat->barPhase)) : Fail();
        }
        case kSetHostInfo: {
            const auto* host = RecordFrom<const SetHostInfoStruct>(value);
            return host ? MixedUInt(instance->SetHostInfo(host->name, host->version)) : Fail();
        }
        case kSetSampleRate:
            return MixedUInt(instance->SetSampleRate(value.UIntValue));
        case kConnect:
            return MixedUInt(instance->Connect());
        case kDisconnect:
            return MixedUInt(instance->Disconnect());
        default:
            return Fail();
    }
}

}  // namespace

FFGL_EXPORT FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance) {
    try {
        return Dispatch(functionCode, inputValue, static_cast<CFFGLPlugin*>(instance));
    } catch (...) {
        return Fail();
    }
}
