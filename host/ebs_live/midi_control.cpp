/*
 * Turns queued MIDI messages into panel actions and keeps the bindings that decide this on disk.
 * Open loads the bindings before it opens the ports; after that each Take drains the ports into a
 * reused buffer, runs the entries through the map in order and saves if a binding changed. Learn
 * only arms a control, and the binding itself comes out of a later Take. Feedback runs the other
 * way, from the map's view of the context to the output port. A failed save is remembered and
 * shown by Describe until one succeeds.
 */
#include "midi_control.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/parameter_file.h"

namespace ebs {

namespace {

constexpr const char* kJsonExtension = ".json";
constexpr const char* kMapSuffix = "-midi.json";
constexpr size_t kTakenReserve = 16384;

}  // namespace

bool MidiControl::Wanted(const LiveOptions& options) {
    return !options.midi.empty() || !options.midiOut.empty();
}

std::string MidiControl::MapPath(const LiveOptions& options, const std::string& valuesPath) {
    if (!options.midiMap.empty()) return options.midiMap;
    const size_t extension = std::strlen(kJsonExtension);
    // The strict comparison keeps a bare ".json" from being cut to nothing. "show.json" gives
    // "show-midi.json", "show" gives the same, and ".json" gives ".json-midi.json".
    const bool json =
        valuesPath.size() > extension &&
        valuesPath.compare(valuesPath.size() - extension, extension, kJsonExtension) == 0;
    return (json ? valuesPath.substr(0, valuesPath.size() - extension) : valuesPath) + kMapSuffix;
}

bool MidiControl::Open(const LiveOptions& options, const std::string& mapPath,
                       std::function<void()> wake, std::string* error) {
    mapPath_ = mapPath;
    // When the open fails, errno tells a file that does not exist, which is fine, from one that
    // cannot be read. The latter ends Open before any port is opened.
    std::ifstream in(mapPath, std::ios::binary);
    if (in) {
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::string problem;
        if (!map_.Parse(text, &problem)) {
            *error = "cannot use the MIDI mapping \"" + mapPath + "\": it " + problem;
            return false;
        }
    } else if (errno != ENOENT) {
        *error = "cannot read the MIDI mapping \"" + mapPath + "\": " + std::strerror(errno);
        return false;
    }
    // Counted in entries, not bytes; room made here spares the frame loop from growing the buffer
    // during a burst.
    taken_.reserve(kTakenReserve);
    MidiPortOptions ports;
    ports.api = options.midiApi;
    for (const std::string& input : options.midi) {
        if (input == kVirtualPort) {
            ports.virtualInput = true;
        } else {
            ports.inputs.push_back(input);
        }
    }
    ports.output = options.midiOut;
    return ports_.Open(ports, std::move(wake), error);
}

PanelActions MidiControl::Take(const MidiContext& context, int frame, bool log,
                               std::vector<std::string>* lines) {
    PanelActions actions;
    ports_.SetFrame(frame);
    for (const std::string& notice : ports_.TakeNotices())
        lines->push_back(notice);
    ports_.Take(&taken_);
    if (taken_.empty()) return actions;
    map_.Begin(context);
    bool changed = false;
    std::string drove;
    for (const MidiEntry& entry : taken_) {
        // The compound assignment calls the map for every entry, even once a change is known; a
        // short-circuiting "or" would skip the later messages.
        changed |=
            map_.Take(entry.message, ports_.Name(entry.message.port), context, &actions, &drove);
        // Each message is said only when asked: a flood costs no text otherwise.
        if (log || &entry == &taken_.back()) {
            last_ = DescribeMidi(entry.message) + (drove.empty() ? "" : ": " + drove);
            if (log) {
                // Messages are taken between frames, so what is taken with frame 41 first shows in
                // frame 42.
                lines->push_back(last_ + " (came during frame " + std::to_string(entry.frame) +
                                 ", shown in frame " + std::to_string(frame + 1) + ")");
            }
        }
    }
    // One write for the whole batch, however many bindings it changed.
    if (changed) Save(lines);
    return actions;
}

void MidiControl::Learn(const std::vector<ParameterInfo>& table, const std::string& name,
                        std::string* said) {
    const std::string control = MidiMap::ControlName(table, name, said);
    // An empty name means nothing matched, and *said already holds the reason.
    if (control.empty()) return;
    map_.Arm(control);
    *said = "learning " + control + ": move a fader or knob, or hit a pad";
}

void MidiControl::Unlearn(const std::vector<ParameterInfo>& table, const std::string& name,
                          std::string* said) {
    const std::string control = MidiMap::ControlName(table, name, said);
    if (control.empty()) return;
    if (!map_.Unlearn(control)) {
        *said = control + " has no MIDI binding";
        return;
    }
    std::vector<std::string> lines;
    // Save adds a line only when it fails, so empty lines mean the file was written. After a
    // failure the binding is still gone from memory.
    Save(&lines);
    *said = "unlearned " + control + (lines.empty() ? "" : "; " + lines.back());
}

void MidiControl::Save(std::vector<std::string>* lines) {
    std::string error;
    if (!WriteFileSafely(mapPath_, map_.Text(), &error)) {
        saveError_ = "the MIDI mapping is not kept: " + error;
        lines->push_back(saveError_);
        return;
    }
    saveError_.clear();
}

void MidiControl::Feedback(const MidiContext& context) {
    out_.clear();
    // Must come before the map's Feedback, so that a returned output gets the full state in this
    // same call and not just the changes.
    if (ports_.TakeReturned()) map_.ResendFeedback();
    map_.Feedback(context, &out_);
    for (const MidiOut& message : out_)
        ports_.Send(message.bytes, sizeof message.bytes);
}

std::string MidiControl::Describe() const {
    std::string text = ports_.Describe() + "\nmapping " + mapPath_ + " (" +
                       std::to_string(map_.Bindings().size()) + " bindings)";
    if (!saveError_.empty()) text += "\n" + saveError_;
    if (ports_.Dropped() > 0)
        text += "\ndropped " + std::to_string(ports_.Dropped()) +
                " messages (more than a frame loop takes)";
    if (!map_.Armed().empty()) text += "\nlearning " + map_.Armed() + ": move a control";
    text += "\nlast: " + (last_.empty() ? std::string("nothing yet") : last_);
    return text;
}

}  // namespace ebs
