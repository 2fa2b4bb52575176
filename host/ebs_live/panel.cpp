/*
 * Draws the control panel anew each frame from a PanelState and hands back, as PanelActions, what
 * the user asked for; no request is carried out here. Draw runs the sections top to bottom, and
 * those with controls fill in the one PanelActions it returns. Between frames only the text being
 * typed, the picked preset and the positions of the controls are kept, the last rebuilt by each
 * Draw. Style needs a current ImGui context and sets the look that the sections rely on, while
 * DrawPictureMarks paints over the picture, apart from the panel's window.
 */
#include "panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

namespace ebs {

namespace {

// The look: near-black panel, the alert red for everything live.
const ImVec4 kAlertRed{0.86f, 0.11f, 0.13f, 1.0f};
const ImVec4 kAlertRedDim{0.55f, 0.08f, 0.10f, 1.0f};
const ImVec4 kAlertRedHot{1.0f, 0.25f, 0.22f, 1.0f};
const ImVec4 kGood{0.35f, 0.85f, 0.45f, 1.0f};
const ImVec4 kWarn{1.0f, 0.78f, 0.2f, 1.0f};
const ImVec4 kMuted{0.62f, 0.62f, 0.66f, 1.0f};
constexpr float kThumbnailScale = 0.75f;
constexpr float kThumbnailMinHeight = 600.0f;
constexpr int kShownWarnings = 6;
constexpr float kLogLines = 8.0f;
constexpr float kPlotMilliseconds = 100.0f;
constexpr float kPlotHeight = 40.0f;
constexpr size_t kPresetRows = 6;  // the list scrolls past this many
constexpr float kBadgeMargin = 12.0f;
constexpr float kBadgePadding = 6.0f;
constexpr float kPictureTextMargin = 24.0f;
// Black at 170 of 255, about two thirds opaque, so the last picture still shows faintly behind the
// message.
constexpr ImU32 kDimmed = IM_COL32(0, 0, 0, 170);
// Below this share of real time the panel says the effect runs slow.
constexpr double kRealTime = 0.97;

// A display text used as an ImGui format: '%' must be doubled to show as itself.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

// A display text that is a bare number ("0.500000") with at most three decimals ("0.5"); any
// other text as the plug-in wrote it.
std::string ShortNumber(const std::string& text) {
    char* end = nullptr;
    // strtod leaves end at the first character it did not read, so only a text read to its last
    // character counts as a number: "12 px" stops at the space and comes back unchanged. An empty
    // text also ends at its terminator, which is why it is tested separately.
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0') return text;
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.3f", value);
    std::string result = shorter;
    // The decimal point ends this loop, so zeros before it survive: "10.000" becomes "10." here
    // and "10" after the next step, not "1".
    while (result.back() == '0')
        result.pop_back();
    if (result.back() == '.') result.pop_back();
    // A tiny negative value such as -0.0001 prints as "-0.000" and is trimmed to "-0", so the sign
    // is dropped here.
    return result == "-0" ? "0" : result;
}

// Infinity and NaN both give the fallback; a slider cannot be laid out between such ends.
float FiniteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

// An active button is drawn in the alert red. Only the resting and hovered colours are pushed,
// since Style already makes the pressed one red, and the pop must take off exactly those two or
// the colour stack leaks into later controls.
bool Button(const char* label, bool active, const ImVec2& size = ImVec2(0, 0)) {
    if (active) {
        ImGui::PushStyleColor(ImGuiCol_Button, kAlertRed);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kAlertRedHot);
    }
    const bool pressed = ImGui::Button(label, size);
    if (active) ImGui::PopStyleColor(2);
    return pressed;
}

}  // namespace

void Panel::Style(const std::string& fontPath, float pixels) {
    ImGuiIO& io = ImGui::GetIO();
    // With an empty path ImGui's own default font stays in use and pixels has no effect.
    if (!fontPath.empty()) io.Fonts->AddFontFromFileTTF(fontPath.c_str(), pixels);
    // This writes the whole colour table, so it has to come before the colours set below or it
    // would overwrite them.
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.FrameRounding = 3.0f;
    style.GrabRounding = 3.0f;
    style.WindowBorderSize = 0.0f;
    style.FramePadding = ImVec2(8.0f, 5.0f);
    style.ItemSpacing = ImVec2(8.0f, 7.0f);
    style.WindowPadding = ImVec2(14.0f, 12.0f);
    style.GrabMinSize = 12.0f;
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_WindowBg] = ImVec4(0.06f, 0.06f, 0.07f, 0.97f);
    colours[ImGuiCol_FrameBg] = ImVec4(0.16f, 0.15f, 0.17f, 1.0f);
    colours[ImGuiCol_FrameBgHovered] = ImVec4(0.26f, 0.14f, 0.15f, 1.0f);
    colours[ImGuiCol_FrameBgActive] = ImVec4(0.36f, 0.12f, 0.13f, 1.0f);
    colours[ImGuiCol_SliderGrab] = kAlertRed;
    colours[ImGuiCol_SliderGrabActive] = kAlertRedHot;
    colours[ImGuiCol_CheckMark] = kAlertRedHot;
    colours[ImGuiCol_Button] = ImVec4(0.20f, 0.19f, 0.21f, 1.0f);
    colours[ImGuiCol_ButtonHovered] = kAlertRedDim;
    colours[ImGuiCol_ButtonActive] = kAlertRed;
    colours[ImGuiCol_Header] = ImVec4(0.22f, 0.10f, 0.11f, 1.0f);
    colours[ImGuiCol_HeaderHovered] = kAlertRedDim;
    colours[ImGuiCol_HeaderActive] = kAlertRed;
    colours[ImGuiCol_Separator] = ImVec4(0.30f, 0.30f, 0.32f, 1.0f);
    colours[ImGuiCol_TextSelectedBg] = kAlertRedDim;
    colours[ImGuiCol_PlotLines] = kAlertRed;
}

// Notes the centre of the item submitted last, so it must follow its control before anything else
// is submitted. An item from x 10 to 210 and y 40 to 60 gives (110, 50); with square set it gives
// (20, 50), half the item's height in from the left, which is the middle of the box.
void Panel::Remember(const std::string& name, bool square) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // A checkbox's square box is at the left of its item, before the label.
    const float x = square ? min.x + (max.y - min.y) * 0.5f : (min.x + max.x) * 0.5f;
    positions_.push_back(ControlPosition{name, x, (min.y + max.y) * 0.5f});
}

PanelActions Panel::Draw(const PanelState& state, float x, float width, float height) {
    PanelActions actions;
    // Positions hold for one layout only, so they start empty each frame; a control that is folded
    // away or not drawn has none.
    positions_.clear();
    ImGui::SetNextWindowPos(ImVec2(x, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    DrawIdentity(state, height);
    ImGui::Separator();
    DrawTransport(state, &actions);
    // The parameters, as the plug-in describes them.
    ImGui::Separator();
    // When this header is folded, the reset, save and preset controls go with it, as
    // DrawParameters draws them too.
    if (ImGui::CollapsingHeader("Parameters", ImGuiTreeNodeFlags_DefaultOpen)) {
        DrawParameters(state, &actions);
    }
    ImGui::Separator();
    DrawSpeed(state);
    DrawContract(state);
    DrawRemoteAndLog(state, &actions);
    ImGui::TextColored(kMuted, "Space pause  F full screen  S PNG  R record  1-9 preset");
    ImGui::TextColored(kMuted, "Tab hide this panel  Esc quit");
    // ImGui wants End for each Begin, whatever Begin returned, so no path above may leave early.
    ImGui::End();
    return actions;
}

// Who is running: the plug-in's own preview image and name.
void Panel::DrawIdentity(const PanelState& state, float height) {
    // In a short window the room goes to the parameters.
    if (state.thumbnail != 0 && height >= kThumbnailMinHeight) {
        // The texture's number is widened to pointer size before the cast, as ImTextureID can be a
        // pointer type.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(state.thumbnail)),
                     ImVec2(state.thumbnailWidth * kThumbnailScale,
                            state.thumbnailHeight * kThumbnailScale));
        ImGui::SameLine();
    }
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text, kAlertRedHot);
    ImGui::TextUnformatted(state.pluginName.empty() ? "(no plug-in)" : state.pluginName.c_str());
    ImGui::PopStyleColor();
    // This asks about the name just above: popping a colour submits no item, so the name is still
    // the last one.
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s\nreloaded whenever the file changes", state.pluginPath.c_str());
    }
    ImGui::PushStyleColor(ImGuiCol_Text, kMuted);
    // Texts from outside go through "%s" here and below, so a '%' in a path or message is shown
    // and not read as a format.
    ImGui::TextWrapped("%s", state.input.c_str());
    ImGui::PopStyleColor();
    if (state.reloads == 1) ImGui::TextColored(kMuted, "reloaded once");
    if (state.reloads > 1) ImGui::TextColored(kMuted, "reloaded %d times", state.reloads);
    ImGui::EndGroup();
}

void Panel::DrawTransport(const PanelState& state, PanelActions* actions) {
    // The buttons wrap onto a second row in a narrow panel rather than run off its edge.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // Called between two buttons with the label to come: it reads the right edge of the last item
    // and stays on the row only if the next button fits. With that edge at 200, spacing 8 and a
    // label 30 wide plus 16 of padding, the button would end at 254: it stays on the row when
    // right is 260 and wraps when it is 250.
    auto next = [right](const char* label) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float width = ImGui::CalcTextSize(label).x + style.FramePadding.x * 2;
        const float x = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
        if (x + width <= right) ImGui::SameLine();
    };
    if (Button(state.paused ? "Run" : "Pause", state.paused)) actions->togglePause = true;
    // The position keeps one name while the label switches between Run and Pause; Record does the
    // same with Stop.
    Remember("Pause");
    next("Step");
    if (ImGui::Button("Step")) actions->step = true;
    Remember("Step");
    next("Save PNG");
    if (ImGui::Button("Save PNG")) actions->savePng = true;
    Remember("Save PNG");
    // Measured as "Record" even while the button reads "Stop", so starting a recording does not
    // move this button to another row.
    next("Record");
    if (Button(state.recording ? "Stop" : "Record", state.recording)) {
        actions->toggleRecording = true;
    }
    Remember("Record");
    next("Full screen");
    if (Button("Full screen", state.fullscreen)) actions->toggleFullscreen = true;
    Remember("Full screen");
    // One line always, so the controls below never move.
    if (state.recording) {
        ImGui::TextColored(kAlertRedHot, "REC  %s", state.recordingPath.c_str());
    } else {
        ImGui::TextColored(kMuted, "%s", state.status.empty() ? " " : state.status.c_str());
    }
}

// Speed, and what it runs on.
void Panel::DrawSpeed(const PanelState& state) {
    // Tested before paused, so with nothing running the line says so even if the pause is on.
    if (!state.running) {
        ImGui::TextColored(kMuted, "nothing renders");
    } else if (state.paused) {
        ImGui::TextUnformatted("paused");
    } else {
        ImGui::Text("%6.1f fps", state.fps);
    }
    ImGui::SameLine();
    ImGui::TextColored(kMuted, "frame %d", state.frame);
    // The machine may not keep up with 60 effect steps a second: then the effect runs slower.
    if (!state.paused && state.effectSpeed < kRealTime) {
        // The margin keeps small dips quiet: 0.97 of 60 steps is 58.2 a second, and only a slower
        // effect is reported.
        ImGui::SameLine();
        ImGui::TextColored(kWarn, "effect at %.1f x real time", state.effectSpeed);
    }
    if (state.frameMilliseconds != nullptr && state.frameSamples > 0) {
        // The scale is fixed at 0 to 100 ms rather than fitted to the samples, so the same height
        // means the same time from one frame to the next; longer frames are held at the top edge.
        // The offset of 0 draws the samples in array order.
        ImGui::PlotLines("##frames", state.frameMilliseconds, state.frameSamples, 0,
                         "frame time (ms)", 0.0f, kPlotMilliseconds,
                         ImVec2(ImGui::GetContentRegionAvail().x, kPlotHeight));
    }
    ImGui::Text("CPU %6.2f ms", state.cpuMilliseconds);
    ImGui::SameLine();
    // Without a GPU timing a dash is shown, so a leftover or zero figure is not taken for a
    // measurement.
    if (state.gpuTimed) {
        ImGui::Text("   GPU %6.2f ms", state.gpuMilliseconds);
    } else {
        ImGui::TextColored(kMuted, "   GPU -");
    }

    ImGui::PushStyleColor(ImGuiCol_Text, kMuted);
    ImGui::TextWrapped("%s", state.gl.c_str());
    ImGui::PopStyleColor();

    if (!state.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kAlertRedHot);
        ImGui::TextWrapped("%s", state.error.c_str());
        ImGui::PopStyleColor();
    }
}

// Every frame's host-contract check.
void Panel::DrawContract(const PanelState& state) {
    if (ImGui::CollapsingHeader("Host contract", ImGuiTreeNodeFlags_DefaultOpen)) {
        if (state.warningCount == 0) {
            ImGui::TextColored(kGood, "every call gave the GL state back");
        } else {
            ImGui::TextColored(kWarn, "%d findings; the latest:", state.warningCount);
            // state.warnings is followed only once the count is above zero, so it has to point to
            // a list by then. The count is a figure of its own and can be larger than what is
            // listed.
            const std::vector<ContractWarning>& warnings = *state.warnings;
            // With 10 warnings held, first is 4 and the entries 4 to 9 are listed; with 6 or fewer
            // it is 0. The comparison comes before the subtraction because size_t would wrap below
            // zero.
            const size_t first =
                warnings.size() > kShownWarnings ? warnings.size() - kShownWarnings : 0;
            for (size_t i = first; i < warnings.size(); ++i) {
                const ContractWarning& w = warnings[i];
                ImGui::PushStyleColor(ImGuiCol_Text, kWarn);
                // A finding without a positive frame number is placed by its text in when instead.
                if (w.frame > 0) {
                    ImGui::TextWrapped("frame %d: %s", w.frame, w.rule.c_str());
                } else {
                    ImGui::TextWrapped("%s: %s", w.when.c_str(), w.rule.c_str());
                }
                ImGui::PopStyleColor();
            }
        }
    }
}

void Panel::DrawRemoteAndLog(const PanelState& state, PanelActions* actions) {
    if (!state.osc.empty() && ImGui::CollapsingHeader("Remote control (OSC)")) {
        ImGui::TextWrapped("%s", state.osc.c_str());
        if (state.oscLog != nullptr) {
            for (const std::string& line : *state.oscLog)
                ImGui::TextColored(kWarn, "%s", line.c_str());
        }
    }

    // An empty midi text hides this section, and with it the learn buttons beside the parameters.
    if (!state.midi.empty() && ImGui::CollapsingHeader("MIDI", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::TextWrapped("%s", state.midi.c_str());
        ImGui::TextUnformatted("learn");
        // These strings are both the labels and the names sent in actions->learn. Presets are
        // named by their place in the list, "preset 1" and on, up to kPresetKeys, not by file
        // name, so a learned button stands for a position.
        std::vector<std::string> buttons = {"pause", "step", "save", "record"};
        const size_t presets = state.presets == nullptr ? 0 : state.presets->size();
        for (size_t i = 0; i < presets && i < kPresetKeys; ++i)
            buttons.push_back("preset " + std::to_string(i + 1));
        for (const std::string& button : buttons) {
            // The cursor is first put on the same row so the room left there can be measured, and
            // moved to a new row if it is short. The factor 1.5 allows for the button's padding: a
            // label 60 wide asks for 90.
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(button.c_str()).x * 1.5f)
                ImGui::NewLine();
            if (ImGui::SmallButton(button.c_str())) actions->learn = button;
            Remember("learn " + button);
        }
    }

    // The header is submitted before the log pointer is tested, so it shows even when there is no
    // log to open.
    if (ImGui::CollapsingHeader("Plug-in log") && state.log != nullptr) {
        ImGui::BeginChild("##log", ImVec2(0, ImGui::GetTextLineHeightWithSpacing() * kLogLines),
                          true);
        for (const std::string& line : *state.log)
            ImGui::TextWrapped("%s", line.c_str());
        ImGui::EndChild();
    }
}

// x, y, width and height are the picture's rectangle in screen coordinates. Everything goes to the
// foreground draw list, which lies above all ImGui windows and holds no items, so the marks take
// no clicks.
void Panel::DrawPictureMarks(const PanelState& state, float x, float y, float width, float height) {
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    if (!state.running && width > 0.0f && height > 0.0f) {
        draw->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), kDimmed);
        const std::string text = state.error.empty() ? "no plug-in is running"
                                                     : "no plug-in is running:\n" + state.error;
        // The margin is taken from both sides: a picture 640 wide wraps the message at 592.
        const float wrap = width - 2 * kPictureTextMargin;
        ImFont* font = ImGui::GetFont();
        draw->AddText(font, ImGui::GetFontSize(),
                      ImVec2(x + kPictureTextMargin, y + height / 2 - ImGui::GetFontSize()),
                      ImGui::GetColorU32(kAlertRedHot), text.c_str(), nullptr, wrap);
    }
    ImVec2 at(x + kBadgeMargin, y + kBadgeMargin);
    const float line = ImGui::GetTextLineHeight();
    // Draws one badge at the shared point at, then moves that point past it, so the badges that
    // apply line up from the left with no gap: PAUSED takes the corner when REC is absent. The dot
    // widens the box by one line height, and the text shifts by as much.
    auto badge = [&](const char* text, bool dot) {
        const ImVec2 size = ImGui::CalcTextSize(text);
        const float dotSpace = dot ? line : 0.0f;
        const ImVec2 end(at.x + size.x + dotSpace + kBadgePadding * 2,
                         at.y + line + kBadgePadding * 2);
        draw->AddRectFilled(at, end, IM_COL32(0, 0, 0, 190), 4.0f);
        if (dot) {
            draw->AddCircleFilled(
                ImVec2(at.x + kBadgePadding + line * 0.4f, at.y + kBadgePadding + line * 0.5f),
                line * 0.32f, ImGui::GetColorU32(kAlertRedHot));
        }
        draw->AddText(ImVec2(at.x + kBadgePadding + dotSpace, at.y + kBadgePadding),
                      dot ? ImGui::GetColorU32(kAlertRedHot) : IM_COL32(255, 255, 255, 255), text);
        at.x = end.x + kBadgePadding;
    };
    if (state.recording) badge("REC", true);
    if (state.paused) badge("PAUSED", false);
}

// Rows pair table and values by position and stop at the shorter of the two. Each control edits a
// local copy and reports a change carrying info.index; what is shown follows state again on the
// next frame.
void Panel::DrawParameters(const PanelState& state, PanelActions* actions) {
    const std::vector<ParameterInfo>& table = *state.table;
    const std::vector<ParameterSetting>& values = *state.values;
    // Both are kept per row, so they are fitted to the table each frame; its length can change
    // when another plug-in is loaded. New rows start as not being edited and so take their text
    // from the plug-in.
    texts_.resize(table.size());
    editing_.resize(table.size(), false);
    const float labelWidth = ImGui::GetContentRegionAvail().x * 0.36f;
    for (size_t i = 0; i < table.size() && i < values.size(); ++i) {
        const ParameterInfo& info = table[i];
        const ParameterSetting& current = values[i];
        // ImGui hides what follows "##" but uses it to tell controls apart, so two parameters of
        // the same name, or the many "M" buttons, do not share an identity.
        const std::string id = "##p" + std::to_string(i);
        // The displays may be fewer than the rows; a row without one falls back to its value's own
        // text.
        const std::string& display = i < state.displays.size() ? state.displays[i] : current.text;
        ParameterSetting change;
        change.index = info.index;
        bool changed = false;
        // With MIDI on, each control has a learn button before its name.
        if (!state.midi.empty() && !ffgl::IsTextType(info.type)) {
            if (ImGui::SmallButton(("M" + id).c_str())) actions->learn = info.name;
            Remember("learn " + info.name);
            ImGui::SameLine();
        }

        if (info.type == ffgl::kTypeBoolean) {
            // Any level from 0.5 up shows as ticked, but a click sends exactly 1 or 0: a value of
            // 0.7 is ticked, and clicking it sends 0.
            bool on = current.value >= 0.5f;
            if (ImGui::Checkbox((info.name + id).c_str(), &on)) {
                change.value = on ? 1.0f : 0.0f;
                changed = true;
            }
            Remember(info.name, true);
        } else {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(info.name.c_str());
            // The controls start in one column, 0.36 of the available width in, and the width of
            // -1 stretches each to the panel's right edge.
            ImGui::SameLine(labelWidth);
            ImGui::SetNextItemWidth(-1.0f);
            if (ffgl::IsTextType(info.type)) {
                // The field holds what the user typed; it follows the plug-in when not in use.
                if (!editing_[i]) texts_[i] = current.text;
                // True on each edit, so every keystroke is sent as a change, not just the finished
                // text.
                if (ImGui::InputTextWithHint(id.c_str(), "(built-in text)", &texts_[i])) {
                    change.isText = true;
                    change.text = texts_[i];
                    changed = true;
                }
                // Read after the field and used on the next frame: while the field is active,
                // current.text cannot overwrite half-typed input, and the frame after it is left
                // takes the plug-in's text again.
                editing_[i] = ImGui::IsItemActive();
            } else if (info.type == ffgl::kTypeOption && !info.elements.empty()) {
                // The display text stands in when the value equals no element, so the box is not
                // blank. The comparison is exact, and if two elements share a value the later name
                // is shown.
                std::string preview = display;
                for (const OptionElement& e : info.elements) {
                    if (e.value == current.value) preview = e.name;
                }
                if (ImGui::BeginCombo(id.c_str(), preview.c_str())) {
                    for (const OptionElement& e : info.elements) {
                        const bool selected = e.value == current.value;
                        // Picking the entry already chosen also counts as a click and sends its
                        // value again.
                        if (ImGui::Selectable(e.name.c_str(), selected)) {
                            change.value = e.value;
                            changed = true;
                        }
                        if (selected) ImGui::SetItemDefaultFocus();
                    }
                    ImGui::EndCombo();
                }
            } else {
                const float low = FiniteOr(info.min, 0.0f);
                const float high = FiniteOr(info.max, 1.0f);
                // The slider's format is the plug-in's display text with no conversion in it, so
                // the handle shows that text, such as a unit or a word, in place of the raw
                // number.
                float value = current.value;
                // Typed values (Ctrl-click) are held to the range as dragged ones are.
                if (ImGui::SliderFloat(id.c_str(), &value, low, high,
                                       Escaped(ShortNumber(display)).c_str(),
                                       ImGuiSliderFlags_AlwaysClamp)) {
                    change.value = value;
                    changed = true;
                }
                if (ImGui::IsItemHovered()) {
                    // std::to_string writes six decimals, so a low of 0 arrives as "0.000000" and
                    // is shortened to "0".
                    ImGui::SetTooltip("%s to %s (Ctrl-click to type a value)",
                                      ShortNumber(std::to_string(low)).c_str(),
                                      ShortNumber(std::to_string(high)).c_str());
                }
            }
            Remember(info.name);
        }
        if (changed) actions->changes.push_back(change);
    }
    if (ImGui::Button("Reset to defaults")) {
        // Asks for the default of every row in the table, including rows already there, as
        // ordinary changes in the same list as the edits above.
        for (const ParameterInfo& info : table) {
            actions->changes.push_back(DefaultSetting(info));
        }
    }
    Remember("Reset to defaults");
    ImGui::SameLine();
    // Saving needs a plug-in to say what the values are.
    ImGui::BeginDisabled(table.empty());
    if (ImGui::Button("Save values")) actions->saveValues = true;
    ImGui::EndDisabled();
    // ImGui does not report a disabled item as hovered by default, so the path shows only when
    // saving is possible.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("to %s", state.paramsPath.c_str());
    Remember("Save values");
    DrawPresets(state, actions);
}

// The preset folder's files, the first nine numbered as their keys; Load sends the one picked.
void Panel::DrawPresets(const PanelState& state, PanelActions* actions) {
    if (state.presetDir.empty() || state.presets == nullptr) return;
    ImGui::Separator();
    ImGui::TextColored(kMuted, "Presets in %s", state.presetDir.c_str());
    if (state.presets->empty()) {
        ImGui::TextColored(kMuted, "(no .json files)");
        return;
    }
    // The box is as tall as its files up to the limit: 3 files give 3 rows, 20 give 6 and a scroll
    // bar.
    const float rows = static_cast<float>(std::min<size_t>(state.presets->size(), kPresetRows));
    if (ImGui::BeginListBox("##presets",
                            ImVec2(-FLT_MIN, rows * ImGui::GetTextLineHeightWithSpacing() +
                                                 ImGui::GetStyle().FramePadding.y * 2))) {
        for (size_t i = 0; i < state.presets->size(); ++i) {
            const std::string& name = (*state.presets)[i];
            // The first file reads "1  name"; files past the last key get three spaces in place of
            // the digit and its two spaces, to keep the names roughly aligned.
            const std::string label =
                (i < kPresetKeys ? std::to_string(i + 1) + "  " : "   ") + name;
            // The pick is kept by name, not row, so it stays on the same file when the list is
            // reordered.
            if (ImGui::Selectable(label.c_str(), name == selectedPreset_)) selectedPreset_ = name;
            // Rows scrolled out of the box are left out, since their positions would fall on
            // something else.
            if (ImGui::IsItemVisible()) Remember("preset " + name);
        }
        ImGui::EndListBox();
    }
    // Until a row has been picked there is no name to send, so the button stays disabled.
    ImGui::BeginDisabled(selectedPreset_.empty());
    if (ImGui::Button("Load preset")) actions->loadPreset = selectedPreset_;
    ImGui::EndDisabled();
    Remember("Load preset");
}

}  // namespace ebs
