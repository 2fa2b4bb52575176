// A minimal FFGL plug-in whose one parameter has a name longer than the --list name column's
// least width, so the table has to widen for it.
#include "kit/ffgl_records.h"

namespace {

ffgl::PluginInfoStruct g_info{2, 1, {'L', 'O', 'N', 'G'}, "Long Names", 1};
char g_name[] = "A Parameter Whose Name Is Long";
char g_display[] = "off";
int g_instance = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) ffgl::FFMixed plugMain(uint32_t code,
                                                                         ffgl::FFMixed,
                                                                         ffgl::FFInstanceID) {
    switch (code) {
        case ffgl::kGetInfo:
            return ffgl::MixedPointer(&g_info);
        case ffgl::kGetNumParameters:
            return ffgl::MixedUInt(1);
        case ffgl::kGetParameterName:
            return ffgl::MixedPointer(g_name);
        case ffgl::kGetParameterType:
            return ffgl::MixedUInt(ffgl::kTypeBoolean);
        case ffgl::kGetParameterDefault:
            return ffgl::MixedUInt(0);  // 0.0f
        case ffgl::kGetParameterDisplay:
            return ffgl::MixedPointer(g_display);
        case ffgl::kInstantiateGL:
            return ffgl::MixedPointer(&g_instance);
        case ffgl::kProcessOpenGL:
        case ffgl::kDeinstantiateGL:
            return ffgl::MixedUInt(ffgl::kSuccess);
        default:
            return ffgl::MixedUInt(ffgl::kFail);
    }
}
