// The effect object's own accessors, including the cases a host cannot reach through plugMain
// (which routes each index by its registered type). Construction needs no GL context.
#include <gtest/gtest.h>

#include <memory>

#include "plugin/zan_ebs.h"

namespace {

constexpr uint32_t kFail = ffgl::kFail;

TEST(ZanEBSAccessors, FloatSetterTakesOnlyFloatIndices) {
    auto effect = std::make_unique<ZanEBS>();
    ASSERT_EQ(effect->SetParamText(kParamAlertText, "KEEP"), 0u);
    for (uint32_t index :
         {uint32_t{kParamAlertText}, uint32_t{kParamTickerText}, uint32_t{kParamCount}, 1000u}) {
        EXPECT_EQ(effect->SetParamFloat(index, 1.0f), kFail) << index;
        EXPECT_EQ(effect->GetParamFloat(index), 0.0f) << index;
    }
    EXPECT_STREQ(effect->GetParamText(kParamAlertText), "KEEP");
    EXPECT_EQ(effect->SetParamFloat(0, 7.5f), 0u);
    EXPECT_EQ(effect->GetParamFloat(0), 7.5f);
}

TEST(ZanEBSAccessors, TextSetterTakesOnlyTextIndices) {
    auto effect = std::make_unique<ZanEBS>();
    // Every float index, and the first index beyond the parameters.
    for (uint32_t index = 0; index <= kParamCount; ++index) {
        if (index < kParamCount && kParams[index].text) continue;
        const float before = effect->GetParamFloat(index);
        EXPECT_EQ(effect->SetParamText(index, "TEXT"), kFail) << index;
        EXPECT_EQ(effect->GetParamFloat(index), before) << index;
        // A float index answers a constant empty text, never null.
        ASSERT_NE(effect->GetParamText(index), nullptr);
        EXPECT_STREQ(effect->GetParamText(index), "");
    }
    EXPECT_EQ(effect->SetParamText(kParamTickerText, nullptr), 0u);
    EXPECT_STREQ(effect->GetParamText(kParamTickerText), "");
}

TEST(ZanEBSAccessors, RegistryMatchesTheMembers) {
    auto effect = std::make_unique<ZanEBS>();
    ASSERT_EQ(effect->GetNumParams(), uint32_t{kParamCount});
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ParamInfo* p = effect->FindParam(i);
        ASSERT_NE(p, nullptr);
        if (ffgl::IsTextType(p->type)) {
            EXPECT_EQ(p->defaultValue, 0.0f);
        } else {
            EXPECT_EQ(p->defaultValue, effect->GetParamFloat(i)) << p->name;
        }
    }
    EXPECT_EQ(effect->GetMinInputs(), 1u);
    EXPECT_EQ(effect->GetMaxInputs(), 1u);
    EXPECT_FALSE(effect->TopLeftTextureOrientation());
}

TEST(ZanEBSAccessors, FactoryMakesAnObjectOrFailsCleanly) {
    CFFGLPlugin* made = nullptr;
    ASSERT_EQ(CreateZanEBS(&made), 0u);
    ASSERT_NE(made, nullptr);
    delete made;
    EXPECT_EQ(CreateZanEBS(nullptr), kFail);
}

}  // namespace
