// ebs-live's MIDI without ports: the raw byte stream read into messages, and the bindings -
// learning, every kind of control driven, soft takeover, the lights sent back and the mapping
// file's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_control.h"
#include "midi_map.h"
#include "midi_message.h"

namespace {

using ebs::MidiKind;
using ebs::MidiMessage;
using ebs::MidiMode;

// What one parsed message should hold. Channels count from 0, and length is the whole size of a
// SysEx message, with its first and last byte, or 0 for other kinds.
struct Expected {
    MidiKind kind;
    int channel;
    int number;
    int value;
    int length;
};

// Needs at least 2 bytes: with 1 the end byte would overwrite the start byte, and with 0 there is
// no element to write to. The filler 0x11 is below 0x80, so it cannot be taken for a status byte.
std::vector<uint8_t> SysEx(size_t bytes) {
    std::vector<uint8_t> m(bytes, 0x11);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

// The first list is taken by value and extended, so calls can be nested and a temporary can be
// passed for either list.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MidiParser, ReadsTheRawStreamAsAControllerSendsIt) {
    const MidiKind cc = MidiKind::kControlChange;
    // The low half of a status byte is the channel, so 0xB3 is channel 3, and the pair 8, 2 after
    // it reuses that status. Pitch bend sends its low seven bits first: 0x00, 0x40 is 64 * 128 =
    // 8192. The SysEx in pieces adds up to 1 + 2999 + 6999 + 1 = 10000 bytes.
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> feeds;  // one Feed call each
        std::vector<Expected> messages;
    } cases[] = {
        {"control change", {{0xB0, 7, 100}}, {{cc, 0, 7, 100, 0}}},
        {"running status", {{0xB3, 7, 1, 8, 2}}, {{cc, 3, 7, 1, 0}, {cc, 3, 8, 2, 0}}},
        {"running status across reads",
         {{0xB0, 7}, {1}, {8, 2}},
         {{cc, 0, 7, 1, 0}, {cc, 0, 8, 2, 0}}},
        {"note on", {{0x95, 60, 99}}, {{MidiKind::kNoteOn, 5, 60, 99, 0}}},
        {"note on at velocity 0 is a note off",
         {{0x90, 60, 0}},
         {{MidiKind::kNoteOff, 0, 60, 0, 0}}},
        {"note off", {{0x8F, 60, 64}}, {{MidiKind::kNoteOff, 15, 60, 64, 0}}},
        {"program change, running",
         {{0xC1, 5, 6}},
         {{MidiKind::kProgramChange, 1, 5, 0, 0}, {MidiKind::kProgramChange, 1, 6, 0, 0}}},
        {"pitch bend in the middle", {{0xE2, 0x00, 0x40}}, {{MidiKind::kPitchBend, 2, 0, 8192, 0}}},
        {"pitch bend at the top", {{0xE0, 0x7F, 0x7F}}, {{MidiKind::kPitchBend, 0, 0, 16383, 0}}},
        {"real time bytes inside a message", {{0xB0, 0xF8, 7, 0xFE, 100}}, {{cc, 0, 7, 100, 0}}},
        {"a message cut by the next status is dropped",
         {{0xB0, 7, 0x90, 60, 127}},
         {{MidiKind::kNoteOn, 0, 60, 127, 0}}},
        {"data with no status first", {{7, 100, 0xB0, 1, 2}}, {{cc, 0, 1, 2, 0}}},
        {"channel pressure takes one byte",
         {{0xD0, 10, 11, 0xB0, 1, 2}},
         {{MidiKind::kOther, 0, 10, 0, 0}, {MidiKind::kOther, 0, 11, 0, 0}, {cc, 0, 1, 2, 0}}},
        {"song position ends the running status",
         {{0xB0, 7, 1, 0xF2, 0, 0, 7, 5}},
         {{cc, 0, 7, 1, 0}, {MidiKind::kOther, 0, 0, 0, 0}}},
        {"short system exclusive", {SysEx(2)}, {{MidiKind::kSysEx, 0, 0, 0, 2}}},
        {"system exclusive of 10,000 bytes in pieces",
         {Join({0xF0}, std::vector<uint8_t>(2999, 0x11)), std::vector<uint8_t>(6999, 0x22), {0xF7}},
         {{MidiKind::kSysEx, 0, 0, 0, 10000}}},
        {"system exclusive of a megabyte",
         {SysEx(1 << 20)},
         {{MidiKind::kSysEx, 0, 0, 0, 1 << 20}}},
        {"system exclusive cut by a status byte", {{0xF0, 1, 2, 0xB0, 7, 9}}, {{cc, 0, 7, 9, 0}}},
        {"system exclusive ends the running status",
         {Join({0xB0, 7, 1}, Join(SysEx(3), {7, 2}))},
         {{cc, 0, 7, 1, 0}, {MidiKind::kSysEx, 0, 0, 0, 3}}},
        {"a lone end of exclusive", {{0xF7, 7, 2}}, {}},
    };
    for (const auto& c : cases) {
        // A new parser for each case keeps a running status from leaking into the next one, while
        // the feeds of one case share it, as the split messages need. The 2 is the port number
        // that must come back in each message.
        ebs::MidiParser parser(2);
        std::vector<MidiMessage> got;
        for (const auto& feed : c.feeds)
            parser.Feed(feed.data(), feed.size(), [&](const MidiMessage& m) { got.push_back(m); });
        // Fatal, because the loop below indexes the expected list by the place in the received
        // one.
        ASSERT_EQ(got.size(), c.messages.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected& e = c.messages[i];
            EXPECT_EQ(got[i].kind, e.kind) << c.name << " #" << i;
            EXPECT_EQ(got[i].port, 2) << c.name;
            // For kOther only the kind and the port are compared; the other numbers in those table
            // rows are not checked.
            if (e.kind == MidiKind::kOther) continue;
            EXPECT_EQ(got[i].channel, e.channel) << c.name << " #" << i;
            EXPECT_EQ(got[i].number, e.number) << c.name << " #" << i;
            EXPECT_EQ(got[i].value, e.value) << c.name << " #" << i;
            EXPECT_EQ(got[i].length, static_cast<uint32_t>(e.length)) << c.name << " #" << i;
        }
    }
}

// The channel counts from 0 here, whereas the mapping file counts from 1.
MidiMessage Cc(int number, int value, int channel = 0) {
    MidiMessage m;
    m.kind = MidiKind::kControlChange;
    m.channel = static_cast<uint8_t>(channel);
    m.number = static_cast<uint8_t>(number);
    m.value = static_cast<uint16_t>(value);
    return m;
}
MidiMessage Note(int number, bool on) {
    MidiMessage m;
    m.kind = on ? MidiKind::kNoteOn : MidiKind::kNoteOff;
    m.number = static_cast<uint8_t>(number);
    // A press has velocity 100 and a release 0.
    m.value = on ? 100 : 0;
    return m;
}
// The value is the joined 14-bit one, from 0 to 16383 with 8192 in the middle, as the parser
// delivers it.
MidiMessage Bend(int value) {
    MidiMessage m;
    m.kind = MidiKind::kPitchBend;
    m.value = static_cast<uint16_t>(value);
    return m;
}
MidiMessage Program(int number) {
    MidiMessage m;
    m.kind = MidiKind::kProgramChange;
    m.number = static_cast<uint8_t>(number);
    return m;
}

// The range defaults to 0..1, so only a parameter with another one has to spell it out.
ebs::ParameterInfo Info(uint32_t index, const char* name, uint32_t type, float min = 0.0f,
                        float max = 1.0f) {
    ebs::ParameterInfo info;
    info.index = index;
    info.name = name;
    info.type = type;
    info.min = min;
    info.max = max;
    return info;
}

// The frame loop in small: messages in, the changes applied to the values as the plug-in would.
struct Rig {
    // One parameter of each type that the map treats differently. Level runs from -2 to 8, so a
    // test would notice a position between 0 and 1 being used as the value itself.
    Rig() {
        table = {Info(0, "Speed", ffgl::kTypeStandard),
                 Info(1, "Level", ffgl::kTypeStandard, -2, 8),
                 Info(2, "Show Ticker", ffgl::kTypeBoolean), Info(3, "Mode", ffgl::kTypeOption),
                 Info(4, "Headline", ffgl::kTypeText)};
        table[3].elements = {{"Calm", 0.0f}, {"Alert", 0.5f}, {"Panic", 1.0f}};
        for (const ebs::ParameterInfo& info : table) {
            ebs::ParameterSetting s;
            s.index = info.index;
            // Speed starts in the middle and the others at 0, which for Level is a fifth of the
            // way up its range.
            s.value = info.index == 0 ? 0.5f : 0.0f;
            values.push_back(s);
        }
        presets = {"a.json", "b.json"};
        // The context points at this object's own vectors, so a copied Rig would still refer to
        // the first one's. Tests change values in place and the map sees it on the next call.
        context.table = &table;
        context.values = &values;
        context.presets = &presets;
    }
    // One frame's messages; true when the bindings changed.
    bool Frame(const std::vector<MidiMessage>& messages, const std::string& port = "pads") {
        // Begin comes once a frame, before any message. The actions are made anew as well, so
        // after Frame they hold only what its messages asked for.
        map.Begin(context);
        actions = ebs::PanelActions();
        bool changed = false;
        for (const MidiMessage& m : messages)
            changed |= map.Take(m, port, context, &actions, &drove);
        for (const ebs::ParameterSetting& s : actions.changes)
            values[s.index].value = s.value;
        return changed;
    }
    // Arms the control under any spelling that ControlName accepts and gives all the messages in a
    // single frame. They have to be enough to complete the binding, since Frame must report a
    // change, and none may move a value.
    void Learn(const std::string& name, const std::vector<MidiMessage>& messages) {
        std::string error;
        map.Arm(ebs::MidiMap::ControlName(table, name, &error));
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_TRUE(Frame(messages));
        ASSERT_TRUE(actions.changes.empty()) << "the learning message acted";
    }
    float Value(size_t i) const { return values[i].value; }

    std::vector<ebs::ParameterInfo> table;
    std::vector<ebs::ParameterSetting> values;
    std::vector<std::string> presets;
    ebs::MidiContext context;
    ebs::MidiMap map;
    ebs::PanelActions actions;
    // Receives the name of the control a message moved. Some tests also pass it to Parse as a
    // place for an error text they do not look at.
    std::string drove;
};

TEST(MidiMap, LearningTellsTheKindOfFaderFromTheMessagesThatCome) {
    // CC 39 is 7 + 32, the low half that goes with CC 7, while pairs exist only for CC 0 to 31, so
    // 72 is not one for 40. Repeated 1 or 127 means an encoder that counts +1 or -1, and repeated
    // 65 one that counts from 64. The note leaves a slider armed, and CC 9 is learned instead.
    const struct {
        const char* name;
        std::vector<MidiMessage> messages;
        ebs::MidiSource source;
        int number;
        MidiMode mode;
    } cases[] = {
        {"a 7-bit fader",
         {Cc(7, 100), Cc(7, 101)},
         ebs::MidiSource::kControl,
         7,
         MidiMode::kAbsolute},
        {"a 14-bit pair", {Cc(7, 100), Cc(39, 5)}, ebs::MidiSource::kControl, 7, MidiMode::kFine},
        {"CC 40 has no pair",
         {Cc(40, 3), Cc(72, 1)},
         ebs::MidiSource::kControl,
         40,
         MidiMode::kAbsolute},
        {"two's complement encoder",
         {Cc(16, 1), Cc(16, 1)},
         ebs::MidiSource::kControl,
         16,
         MidiMode::kRelativeTwos},
        {"two's complement, down",
         {Cc(16, 127), Cc(16, 127)},
         ebs::MidiSource::kControl,
         16,
         MidiMode::kRelativeTwos},
        {"offset-64 encoder",
         {Cc(16, 65), Cc(16, 65)},
         ebs::MidiSource::kControl,
         16,
         MidiMode::kRelativeOffset},
        {"pitch bend", {Bend(8192)}, ebs::MidiSource::kPitchBend, 0, MidiMode::kAbsolute},
        {"a note is no slider's",
         {Note(36, true), Cc(9, 3)},
         ebs::MidiSource::kControl,
         9,
         MidiMode::kAbsolute},
    };
    for (const auto& c : cases) {
        Rig rig;
        std::string error;
        rig.map.Arm("Level");
        for (const MidiMessage& m : c.messages)
            rig.Frame({m});
        ASSERT_EQ(rig.map.Bindings().size(), 1u) << c.name;
        const ebs::MidiBinding& b = rig.map.Bindings()[0];
        EXPECT_EQ(b.source, c.source) << c.name;
        EXPECT_EQ(b.number, c.number) << c.name;
        EXPECT_EQ(b.mode, c.mode) << c.name;
        EXPECT_EQ(b.port, "pads") << c.name;
        // Learning must not move the value, even though the messages would drive it once bound.
        EXPECT_EQ(rig.Value(1), 0.0f) << c.name << ": learning moved the value";
        EXPECT_TRUE(rig.map.Armed().empty()) << c.name;
    }
}

TEST(MidiMap, SlidersFollowTheFaderOverTheirRangeOnceItReachesTheValue) {
    Rig rig;
    rig.Learn("Level", {Cc(7, 127)});  // Level is at 0, a fifth of -2..8
    // Learned at 127 and now at 100 (0.787), the fader has stayed above 0.2, so it has not met the
    // value yet.
    rig.Frame({Cc(7, 100)});
    EXPECT_EQ(rig.Value(1), 0.0f) << "the fader is above the value: it has not taken over";
    rig.Frame({Cc(7, 20)});  // passes 0.2 on the way down
    // 20 / 127 is 0.157, below 0.2, so the value was crossed and Level becomes about -0.43.
    EXPECT_EQ(rig.Value(1), -2.0f + 10.0f * (20 / 127.0f));
    // Once taken over, the fader is followed directly, and the last message of a frame decides.
    rig.Frame({Cc(7, 64), Cc(7, 65)});
    EXPECT_EQ(rig.Value(1), -2.0f + 10.0f * (65 / 127.0f));
    EXPECT_EQ(rig.drove, "Level");

    // A preset or OSC moves the value: the fader waits until it comes to it again.
    rig.values[1].value = 7.0f;  // 0.9 of the range
    // The value was moved from outside, so the fader lost it: 80 (0.63) and 110 (0.866) are both
    // still below 0.9.
    rig.Frame({Cc(7, 80)});
    EXPECT_EQ(rig.Value(1), 7.0f);
    rig.Frame({Cc(7, 110)});
    EXPECT_EQ(rig.Value(1), 7.0f);
    rig.Frame({Cc(7, 118)});  // 0.929: across 0.9
    EXPECT_EQ(rig.Value(1), -2.0f + 10.0f * (118 / 127.0f));
}

TEST(MidiMap, FinePairsPitchBendAndEncodersDriveSlidersExactly) {
    Rig rig;
    rig.Learn("Level", {Cc(1, 25), Cc(33, 70)});  // the value is at 0.2: 3276.6 of 16383
    // 25 * 128 + 76 = 3276, just short of 3276.6. One step more in the low half makes 3277 and
    // crosses it, so the takeover is exact to a single step.
    rig.Frame({Cc(1, 25), Cc(33, 76)});
    EXPECT_EQ(rig.Value(1), 0.0f) << "3276 is below the value";
    rig.Frame({Cc(1, 25), Cc(33, 77)});  // 3277: across it
    EXPECT_EQ(rig.Value(1), -2.0f + 10.0f * ((25 * 128 + 77) / 16383.0f));
    rig.Frame({Cc(1, 100), Cc(33, 3)});
    // 100 * 128 + 3 = 12803 of 16383: both halves come in one frame and count as one position.
    EXPECT_EQ(rig.Value(1), -2.0f + 10.0f * ((100 * 128 + 3) / 16383.0f));

    rig.Learn("Speed", {Bend(0)});
    rig.Frame({Bend(8192)});  // at 0.5 to within a step
    EXPECT_EQ(rig.Value(0), 8192 / 16383.0f);
    rig.Frame({Bend(16383)});
    EXPECT_EQ(rig.Value(0), 1.0f);

    // A step is 1/128 of the range, here 10 / 128 = 0.078125. Turns of 1, 1 and 3 make five steps
    // up; 127 and 126 are -1 and -2; 65 and 68 are +1 and +4 around 64. In the last row 63 and 0
    // make -65 steps, about -5.08, which stops at the minimum of -2.
    const struct {
        std::vector<MidiMessage> learn;
        std::vector<int> turns;
        float after;  // Level, from 0
    } encoders[] = {
        {{Cc(16, 1), Cc(16, 1)}, {1, 1, 3}, 5 * 10.0f / 128},
        {{Cc(16, 127), Cc(16, 127)}, {127, 126}, -3 * 10.0f / 128},
        {{Cc(16, 65), Cc(16, 65)}, {65, 68}, 5 * 10.0f / 128},
        {{Cc(16, 63), Cc(16, 63)}, {63, 0}, -2.0f},  // held at the bottom
    };
    for (const auto& e : encoders) {
        Rig r;
        r.Learn("Level", e.learn);
        for (int turn : e.turns)
            r.Frame({Cc(16, turn)});
        // The steps are summed in floating point, so the result is compared with a small
        // tolerance.
        EXPECT_NEAR(r.Value(1), e.after, 1e-5f);
    }
}

TEST(MidiMap, SwitchesOptionsAndButtonsActOnPresses) {
    Rig rig;
    rig.Learn("Show_Ticker", {Note(36, true)});
    // The pad that was just learned is still held down, and letting go of it must not toggle
    // anything.
    rig.Frame({Note(36, false)});
    EXPECT_EQ(rig.Value(2), 0.0f) << "the release of the learning press";
    rig.Frame({Note(36, true)});
    EXPECT_EQ(rig.Value(2), 1.0f);
    // From 1 the first press gives 0 and the second 1 again. The stored value does not change
    // between them, so the map has to build the second toggle on the first.
    rig.Frame({Note(36, false), Note(36, true), Note(36, false), Note(36, true)});
    EXPECT_EQ(rig.Value(2), 1.0f) << "two presses in one frame toggle twice";

    ASSERT_TRUE(rig.map.Parse(
        R"({"bindings": [{"control": "Show Ticker", "cc": 20, "mode": "momentary"},
                         {"control": "Mode", "note": 40},
                         {"control": "Mode", "note": 43, "element": "Panic"},
                         {"control": "step", "note": 50}, {"control": "save", "note": 51},
                         {"control": "record", "note": 52}, {"control": "pause", "note": 53},
                         {"control": "preset 2", "note": 54}, {"control": "preset 3", "note": 55}]})",
        &rig.drove));
    // Starts the momentary check from off, whatever the toggles above left behind.
    rig.values[2].value = 0.0f;
    rig.Frame({Cc(20, 127)});
    EXPECT_EQ(rig.Value(2), 1.0f);
    rig.Frame({Cc(20, 0)});
    EXPECT_EQ(rig.Value(2), 0.0f);
    // Each press moves to the next option, Calm to Alert to Panic, and the last one wraps round to
    // Calm.
    const float steps[] = {0.5f, 1.0f, 0.0f};
    for (float step : steps) {
        rig.Frame({Note(40, true), Note(40, false)});
        EXPECT_EQ(rig.Value(3), step);
    }
    rig.Frame({Note(43, true)});
    EXPECT_EQ(rig.Value(3), 1.0f);
    rig.Frame({Note(43, true)});
    EXPECT_EQ(rig.Value(3), 1.0f) << "the element's own pad selects it again";

    // A pointer to member lets each row name the action flag it expects. The two preset pads have
    // none, and "preset 3" must load nothing because there are only two presets.
    const struct {
        int note;
        bool ebs::PanelActions::*flag;
        std::string preset;
    } buttons[] = {
        {50, &ebs::PanelActions::step, ""},
        {51, &ebs::PanelActions::saveValues, ""},
        {52, &ebs::PanelActions::toggleRecording, ""},
        {53, &ebs::PanelActions::togglePause, ""},
        {54, nullptr, "b.json"},
        {55, nullptr, ""},
    };
    for (const auto& b : buttons) {
        rig.Frame({Note(b.note, true)});
        if (b.flag != nullptr) {
            EXPECT_TRUE(rig.actions.*b.flag) << b.note;
        }
        EXPECT_EQ(rig.actions.loadPreset, b.preset) << b.note;
        // Frame has cleared the actions, so a flag found set after this would come from the
        // release itself.
        rig.Frame({Note(b.note, false)});
        if (b.flag != nullptr) {
            EXPECT_FALSE(rig.actions.*b.flag) << b.note << " on release";
        }
    }
    // Program changes count from 0, so 1 is the second preset, the one the mapping calls "preset
    // 2".
    rig.Frame({Program(1)});
    EXPECT_EQ(rig.actions.loadPreset, "b.json");
    rig.Frame({Program(2)});
    EXPECT_EQ(rig.actions.loadPreset, "") << "there is no third preset";
}

TEST(MidiMap, AMessageDrivesOneControlAndLearningItAgainMovesIt) {
    Rig rig;
    rig.Learn("Speed", {Cc(7, 64)});
    // The same message is learned for another control, and the first binding has to go, since one
    // message drives only one control.
    rig.Learn("Level", {Cc(7, 64)});
    ASSERT_EQ(rig.map.Bindings().size(), 1u);
    EXPECT_EQ(rig.map.Bindings()[0].control, "Level");
    rig.Learn("Level", {Cc(8, 64)});
    ASSERT_EQ(rig.map.Bindings().size(), 1u) << "the control's old binding goes";
    EXPECT_EQ(rig.map.Bindings()[0].number, 8);
    // On its own port this would have moved Level: it was learned at 64 (0.504) and 10 (0.079)
    // crosses the value at 0.2. A value still at 0 thus shows that the port is compared.
    rig.Frame({Cc(8, 10)}, "other port");
    EXPECT_EQ(rig.Value(1), 0.0f) << "bound to the port it was learned from";
    EXPECT_TRUE(rig.map.Unlearn("Level"));
    // Nothing is bound to it any more, which Unlearn reports with false.
    EXPECT_FALSE(rig.map.Unlearn("Level"));
}

TEST(MidiMap, NamesAControlAsOscAndThePluginDo) {
    // The result is the control's own spelling, whatever case or underscores were used. "preset 3"
    // is accepted although the Rig has two presets, because only the parameter table is handed
    // over; presets count from 1, so 0 is refused, as is a text parameter.
    const struct {
        const char* name;
        const char* control;  // "" refused
    } cases[] = {
        {"Speed", "Speed"},
        {"show_ticker", "Show Ticker"},
        {"SHOW TICKER", "Show Ticker"},
        {"pause", "pause"},
        {"Step", "step"},
        {"preset 3", "preset 3"},
        {"preset 0", ""},
        {"preset x", ""},
        {"Headline", ""},
        {"Nothing", ""},
    };
    const Rig rig;
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ebs::MidiMap::ControlName(rig.table, c.name, &error), c.control) << c.name;
        // An error text and a name exclude each other: a refusal has to give its reason, and a
        // success must leave the text empty.
        EXPECT_EQ(error.empty(), *c.control != '\0') << c.name << ": " << error;
    }
}

TEST(MidiMap, FeedbackSendsEachBoundControlsStateWhenItChanges) {
    Rig rig;
    ASSERT_TRUE(rig.map.Parse(R"({"bindings": [{"control": "Show Ticker", "note": 36, "channel": 2},
        {"control": "Speed", "cc": 1, "mode": "14-bit"}, {"control": "Level", "cc": 7},
        {"control": "Mode", "note": 43, "element": "Alert"}, {"control": "pause", "note": 53},
        {"control": "step", "note": 50}, {"control": "Lost", "note": 60}]})",
                              &rig.drove));
    std::vector<ebs::MidiOut> out;
    rig.map.Feedback(rig.context, &out);
    // The first call sends every state there is. Channel 2 of the file gives 0x91. Speed at 0.5 of
    // 16383 is 8191.5, sent as 8192 = 64 * 128 + 0 on CC 1 and 33, and Level at 0.2 of 127 is
    // 25.4, sent as 25. "step" has no state to show and "Lost" names no parameter, so neither
    // sends anything.
    const std::vector<std::vector<int>> first = {{0x91, 36, 0}, {0xB0, 1, 64}, {0xB0, 33, 0},
                                                 {0xB0, 7, 25}, {0x90, 43, 0}, {0x90, 53, 0}};
    ASSERT_EQ(out.size(), first.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(std::vector<int>(out[i].bytes, out[i].bytes + 3), first[i]) << i;
    out.clear();
    // The map remembers what it last sent, so an unchanged state costs no messages.
    rig.map.Feedback(rig.context, &out);
    EXPECT_TRUE(out.empty()) << "nothing changed";
    rig.values[2].value = 1.0f;
    rig.values[3].value = 0.5f;
    rig.context.paused = true;
    rig.map.Feedback(rig.context, &out);
    // Only the three changed states go out, in the order of the bindings. The element's pad lights
    // up because Mode now has the value of "Alert".
    const std::vector<std::vector<int>> second = {
        {0x91, 36, 127}, {0x90, 43, 127}, {0x90, 53, 127}};
    ASSERT_EQ(out.size(), second.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(std::vector<int>(out[i].bytes, out[i].bytes + 3), second[i]) << i;
}

TEST(MidiMap, TheMappingFileKeepsWhatThisBuildDoesNotKnow) {
    Rig rig;
    const std::string text = R"({"comment": "my show",
        "bindings": [{"control": "Lost Knob", "cc": 12, "channel": 3, "colour": "red"},
                     {"control": "Speed", "port": "pads", "pitchbend": true}]})";
    std::string error;
    ASSERT_TRUE(rig.map.Parse(text, &error)) << error;
    // A learned binding forces the text to be made from the current bindings, so the unknown parts
    // have to come through that and not just by returning the input.
    rig.Learn("Level", {Cc(5, 1)});
    const std::string written = rig.map.Text();
    for (const char* kept :
         {"\"comment\": \"my show\"", "\"control\": \"Lost Knob\"", "\"colour\": \"red\"",
          "\"channel\": 3", "\"pitchbend\": true", "\"control\": \"Level\""}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept << " in\n" << written;
    }
    ebs::MidiMap again;
    ASSERT_TRUE(again.Parse(written, &error)) << error;
    // Reading the written text and writing it again must give the same bytes, so repeated saves do
    // not make the file drift.
    EXPECT_EQ(again.Text(), written);
    ASSERT_EQ(again.Bindings().size(), 3u);
    // Learned bindings go last, and the port is the one Frame uses unless told otherwise.
    EXPECT_EQ(again.Bindings()[2].port, "pads");

    // Each text has one mistake, and the message must name it. In the first, the second line has
    // its comma in column 31 and the brace in 32, where another key was due.
    const struct {
        const char* text;
        const char* error;
    } broken[] = {
        {"{\"bindings\": [\n  {\"control\": \"Speed\", \"cc\": 7,}\n]}", "line 2, column 32"},
        {"[1]", "is not a JSON object"},
        {R"({"bindings": 3})", "\"bindings\" is not a list"},
        {R"({"bindings": [{"cc": 7}]})", "binding 1 needs \"control\""},
        {R"({"bindings": [{"control": "Speed"}]})", "needs one of"},
        {R"({"bindings": [{"control": "Speed", "cc": 7, "note": 3}]})", "needs one of"},
        {R"({"bindings": [{"control": "Speed", "cc": 128}]})", "\"cc\" is 0 to 127"},
        {R"({"bindings": [{"control": "Speed", "cc": 1, "channel": 17}]})",
         "\"channel\" is 1 to 16"},
        {R"({"bindings": [{"control": "Speed", "cc": 1, "mode": "fast"}]})", "\"mode\" is one of"},
        {R"({"bindings": [{"control": "Speed", "cc": 40, "mode": "14-bit"}]})", "CC 0 to 31"},
        {R"({"bindings": [{"control": "Speed", "pitchbend": 3}]})", "\"pitchbend\" is true"},
    };
    // The object and its 100 nested lists are 101 levels deep, well past the limit of 64.
    const std::string deep = "{\"x\": " + std::string(100, '[') + std::string(100, ']') + "}";
    // The byte 0xE9 alone is "é" in Latin-1 but an incomplete sequence in UTF-8, so the error has
    // to point to the string by its path.
    const std::string latin1 = "{\"bindings\": [{\"control\": \"Caf\xe9\", \"cc\": 1}]}";
    const struct {
        const std::string& text;
        const char* error;
    } hostile[] = {
        {deep, "deeper than 64"},
        {latin1, "under \"bindings\"[0].\"control\""},
    };
    for (const auto& h : hostile) {
        // A fresh map for each text, so nothing from an earlier Parse can play into the result.
        ebs::MidiMap map;
        std::string problem;
        EXPECT_FALSE(map.Parse(h.text, &problem));
        EXPECT_NE(problem.find(h.error), std::string::npos) << problem;
    }
    for (const auto& b : broken) {
        ebs::MidiMap map;
        std::string problem;
        EXPECT_FALSE(map.Parse(b.text, &problem)) << b.text;
        EXPECT_NE(problem.find(b.error), std::string::npos) << b.text << ": " << problem;
    }
}

// Without an option, a ".json" ending is taken off the values path before "-midi.json" is added;
// another ending such as ".values" stays. A path given as the option is used as it is.
TEST(MidiMap, TheMappingLivesBesideTheValuesWithoutAFileGiven) {
    const struct {
        const char* option;
        const char* values;
        const char* map;
    } cases[] = {
        {"", "out/ebs-live-params.json", "out/ebs-live-params-midi.json"},
        {"", "show.values", "show.values-midi.json"},
        {"pads.json", "show.json", "pads.json"},
    };
    for (const auto& c : cases) {
        ebs::LiveOptions options;
        options.midiMap = c.option;
        EXPECT_EQ(ebs::MidiControl::MapPath(options, c.values), c.map) << c.values;
    }
}

}  // namespace
