/*
 * Turns the record of one rendered slice into JSON text and back, and decides whether a set of
 * such records adds up to one whole run. ManifestJson and ParseManifest share the same key names,
 * so a key changed in one must change in the other. CheckManifestTexts has to pass before
 * ManifestText is used, because the latter replaces invalid UTF-8 without a word. CheckSlices
 * compares every record with the first one given, then sorts them and walks through their frames
 * to find gaps and overlaps.
 */
#include "slice_manifest.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/json_reading.h"

namespace ebs {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kManifestSuffix = ".slice.json";
// The first key, which tells a manifest from any other JSON file.
constexpr const char* kKind = "ebs-render slice";
// Stored as the value of kKind, and ParseManifest refuses any other number. A new key can do
// without a new number as long as it is read as optional, the way "seconds" and "encoder" are.
constexpr int kFormat = 1;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// A whole number an int holds; anything else makes the manifest a damaged one.
int Whole(const Json& value) {
    // Unsigned values are tested first and apart, because a huge one would wrap when read as long
    // long and might seem to fit. 3000000000 is above INT_MAX and is refused, as is 3.0, which is
    // not stored as an integer.
    const bool fits = value.is_number_unsigned()
                          ? value.get<unsigned long long>() <= INT_MAX
                          : value.is_number_integer() && value.get<long long>() >= INT_MIN &&
                                value.get<long long>() <= INT_MAX;
    if (!fits) throw std::out_of_range("not a whole number an int holds");
    return value.get<int>();
}

Json ManifestJson(const SliceManifest& m) {
    Json settings = Json::object();
    for (const auto& setting : m.settings)
        settings[setting.first] = setting.second;
    Json audio = nullptr;
    // Without a source the value stays null, which ParseManifest reads as no sound to join.
    if (!m.audio.audioFrom.empty()) {
        audio = Json{{"from", m.audio.audioFrom},
                     {"codec", m.audio.audioCodec},
                     {"start", m.audio.audioStart},
                     {"seconds", m.audio.audioSeconds}};
    }
    // Starts as null and becomes an object with the first key set, so a slice without encoder
    // settings writes null, and ParseManifest skips that.
    Json encoder = nullptr;
    for (const auto& setting : m.encoder)
        encoder[setting.first] = setting.second;
    // The library takes a list of pairs that each begin with a string as an object, and
    // ordered_json keeps them in this order, so kKind opens the text.
    return {{kKind, kFormat},    {"program", m.program}, {"plugin", m.plugin},
            {"gl", m.gl},        {"settings", settings}, {"whole frames", m.wholeFrames},
            {"first", m.first},  {"last", m.last},       {"to the end", m.toTheEnd},
            {"fps", m.fps},      {"seconds", m.seconds}, {"audio", audio},
            {"encoder", encoder}};
}

std::string Frames(int first, int last) {
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + " to " + std::to_string(last);
}

std::string Missing(int first, int last) {
    return Frames(first, last) + (first == last ? " is" : " are") +
           " missing: no slice given holds " + (first == last ? "it" : "them");
}

// The first way b differs from a, said as "in WHAT: A and B"; empty when they fit.
std::string Difference(const SliceManifest& a, const SliceManifest& b) {
    const auto said = [](const std::string& what, const std::string& x, const std::string& y) {
        return what + ": " + Quoted(x) + " and " + Quoted(y);
    };
    if (a.plugin != b.plugin) return said("the plug-in", a.plugin, b.plugin);
    if (a.gl != b.gl) {
        return said("the GL renderer", a.gl, b.gl) + " (the static's noise differs between them)";
    }
    if (a.program != b.program) return said("the ebs-render version", a.program, b.program);
    // Looks each setting up by name, so the order in which two slices list them makes no
    // difference.
    for (const auto& setting : a.settings) {
        const auto other =
            std::find_if(b.settings.begin(), b.settings.end(),
                         [&](const auto& entry) { return entry.first == setting.first; });
        const std::string value = other == b.settings.end() ? "(none)" : other->second;
        if (value != setting.second) return said(setting.first, setting.second, value);
    }
    // The loop sees only the settings that a has. One that only b has shows up here, by the count.
    if (a.settings.size() != b.settings.size()) return "their settings";
    if (a.wholeFrames != b.wholeFrames) {
        return said("the whole run's frames", std::to_string(a.wholeFrames),
                    std::to_string(b.wholeFrames));
    }
    return "";
}

}  // namespace

// Drops trailing slashes first, so a folder's manifest lands beside it and not inside: "out/"
// gives "out.slice.json". The size test keeps a lone "/" from becoming empty.
std::string ManifestName(const std::string& output) {
    std::string name = output;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return name + kManifestSuffix;
}

bool CheckManifestTexts(const SliceManifest& manifest, std::string* error) {
    return CheckJsonTexts(ManifestJson(manifest), error);
}

std::string ManifestText(const SliceManifest& manifest) {
    // CheckManifestTexts has refused what is not UTF-8; should any reach here, it is replaced
    // rather than thrown.
    return ManifestJson(manifest).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Leaves m->output as it was, though CheckSlices names slices by it, so it has to be set
// separately. After a false return, m may be partly filled. The messages begin with a verb and
// need the file's name put before them.
bool ParseManifest(const std::string& text, SliceManifest* m, std::string* error) {
    Json json;
    std::string unreadable;
    if (!ReadJson(text, &json, &unreadable)) {
        *error = "is not a slice manifest: it " + unreadable;
        return false;
    }
    if (!json.is_object() || !json.contains(kKind)) {
        *error = "is not a slice manifest";
        return false;
    }
    if (json[kKind] != kFormat) {
        *error = "is a manifest of another ebs-render's format";
        return false;
    }
    // at() throws for a key that isn't there and get() for a value of the wrong type, so the
    // single catch below covers both, along with what Whole throws.
    try {
        m->program = json.at("program").get<std::string>();
        m->plugin = json.at("plugin").get<std::string>();
        m->gl = json.at("gl").get<std::string>();
        m->settings.clear();
        for (const auto& item : json.at("settings").items())
            m->settings.emplace_back(item.key(), item.value().get<std::string>());
        m->wholeFrames = Whole(json.at("whole frames"));
        m->first = Whole(json.at("first"));
        m->last = Whole(json.at("last"));
        m->toTheEnd = json.at("to the end").get<bool>();
        m->fps = json.at("fps").get<double>();
        // Reset first, so that a null "audio" doesn't leave the values m held before the call.
        m->audio = EncodeSettings{};
        const Json& audio = json.at("audio");
        if (!audio.is_null()) {
            m->audio.audioFrom = audio.at("from").get<std::string>();
            m->audio.audioCodec = audio.at("codec").get<std::string>();
            m->audio.audioStart = audio.at("start").get<double>();
            m->audio.audioSeconds = audio.at("seconds").get<double>();
        }
        // An older ebs-render's manifest has neither.
        const auto seconds = json.find("seconds");
        m->seconds = seconds != json.end() ? seconds->get<double>() : 0.0;
        m->encoder.clear();
        const auto encoder = json.find("encoder");
        if (encoder != json.end() && !encoder->is_null()) {
            for (const auto& item : encoder->items())
                m->encoder.emplace_back(item.key(), item.value().get<std::string>());
        }
    } catch (const std::exception&) {  // a value of another type, or an int out of range
        *error = "is a damaged slice manifest";
        return false;
    }
    // CheckSlices relies on this: with first at 1 or more and last no smaller than first, every
    // slice moves its walk forward.
    if (m->first < 1 || m->last < m->first) {
        *error = "names no frames";
        return false;
    }
    return true;
}

namespace {

// The first of the encoder's settings whose value differs between a and b, said as "the
// encoder's WHAT: A and B"; empty when they were encoded alike.
std::string EncoderDifference(const SliceManifest& a, const SliceManifest& b) {
    for (const auto& setting : a.encoder) {
        const auto other = std::find_if(b.encoder.begin(), b.encoder.end(), [&](const auto& entry) {
            return entry.first == setting.first;
        });
        const std::string value = other == b.encoder.end() ? "(none)" : other->second;
        if (value != setting.second) {
            return "the encoder's " + setting.first + ": " + Quoted(setting.second) + " and " +
                   Quoted(value);
        }
    }
    // Catches settings that only b has. This is also how a manifest without "encoder" is told from
    // one that has it, when the one without comes first.
    return a.encoder.size() != b.encoder.size() ? "the encoder's settings" : "";
}

}  // namespace

// Sorts the caller's vector in place, so after success the slices stand in the order in which they
// are to be joined.
bool CheckSlices(std::vector<SliceManifest>* slices, std::string* error) {
    if (slices->empty()) {
        *error = "no slices to join";
        return false;
    }
    // A reference to the first place in the vector, not to a certain slice: after the sort it may
    // be another one. That is harmless, since by then only wholeFrames is read from it, and
    // Difference has shown it to be the same in all.
    const SliceManifest& model = slices->front();
    for (const SliceManifest& slice : *slices) {
        const std::string difference = Difference(model, slice);
        if (!difference.empty()) {
            *error = Quoted(model.output) + " and " + Quoted(slice.output) +
                     " are slices of different runs; they differ in " + difference;
            return false;
        }
        const std::string encoding = EncoderDifference(model, slice);
        if (!encoding.empty()) {
            *error = Quoted(model.output) + " and " + Quoted(slice.output) +
                     " were encoded differently, so joined they would not be what one run " +
                     "makes; they differ in " + encoding;
            return false;
        }
    }
    std::stable_sort(
        slices->begin(), slices->end(),
        [](const SliceManifest& a, const SliceManifest& b) { return a.first < b.first; });
    // The first frame that no slice so far has covered. After 1-33 it is 34, so a slice starting
    // at 67 means that 34 to 66 are missing.
    int next = 1;
    const SliceManifest* previous = nullptr;
    for (const SliceManifest& slice : *slices) {
        if (slice.first > next) {
            *error = Missing(next, slice.first - 1);
            return false;
        }
        // previous is set by the time this can hold, because next starts at 1 and no parsed slice
        // begins lower. After 1-40, a slice 34-66 shares 34 to 40, while a slice 10-20 lies wholly
        // inside and shares 10 to 20, hence the smaller end.
        if (slice.first < next) {
            *error = Quoted(previous->output) + " and " + Quoted(slice.output) +
                     " overlap: both hold " + Frames(slice.first, std::min(next - 1, slice.last));
            return false;
        }
        next = slice.last + 1;
        previous = &slice;
    }
    const SliceManifest& end = slices->back();
    // The walk finds gaps before and between slices but can't see one after the last. If 100
    // frames were planned and the slices stop at 66, 67 to 100 are reported; for a clip of unknown
    // length, only the point after which frames are missing can be named.
    if (!end.toTheEnd) {
        *error = model.wholeFrames > 0
                     ? Missing(next, model.wholeFrames)
                     : "the frames after " + std::to_string(end.last) +
                           " are missing: no slice given runs to the end of the clip";
        return false;
    }
    return true;
}

}  // namespace ebs
