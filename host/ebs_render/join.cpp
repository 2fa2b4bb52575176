#include "join.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/file_identity.h"
#include "app/messages.h"
#include "app/outside_text.h"
#include "app/pending_outputs.h"
#include "app/values.h"
#include "media/video_writer.h"
#include "slice_manifest.h"

namespace ebs {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// An empty file succeeds with empty text: inserting nothing sets the fail bit of content, not of
// in, and in is what the result tests.
bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    *text = content.str();
    return !in.bad();
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The settings' "output": what kind of file a whole run wrote.
std::string OutputKindOf(const SliceManifest& slice) {
    // The first match wins, and a manifest without the setting gives an empty kind.
    for (const auto& setting : slice.settings) {
        if (setting.first == "output") return setting.second;
    }
    return "";
}

bool ReadSlices(const Options& options, std::vector<SliceManifest>* slices) {
    for (const std::string& output : options.slices) {
        const std::string name = ManifestName(output);
        std::string text;
        if (!Exists(output)) return Fail("the slice " + Quoted(output) + " is missing");
        if (!ReadText(name, &text)) {
            return Fail(Quoted(output) + " is not a slice: it has no " + Quoted(name) +
                        " (ebs-render --slice writes one beside its output)");
        }
        SliceManifest slice;
        std::string error;
        if (!ParseManifest(text, &slice, &error)) return Fail(Quote(name) + " " + error);
        slice.output = output;
        slices->push_back(slice);
    }
    return true;
}

// A frame's file is linked into place rather than copied where the file system allows, so a
// failed join leaves the slices as they were.
bool LinkOrCopy(const std::string& from, const std::string& to, std::string* error) {
    if (link(from.c_str(), to.c_str()) == 0) return true;
    // These three mean a hard link is impossible here: another file system, one without hard
    // links, or too many links to the file. Copying can still work then; any other error, such as
    // a name already taken at the target, ends the join.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK) {
        *error = "cannot move " + Quoted(from) + " to " + Quoted(to) + ": " + std::strerror(errno);
        return false;
    }
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    // Closing before the test flushes the last buffer, so a disk that fills up at the end counts
    // as a failed copy.
    out.close();
    if (in && out) return true;
    *error = "cannot copy " + Quoted(from) + " to " + Quoted(to);
    return false;
}

bool JoinFolders(const std::vector<SliceManifest>& slices, const std::string& out,
                 PendingOutputs* outputs) {
    std::string error;
    if (!outputs->PrepareFolder(out, &error) || !outputs->Lock(out, true, &error)) {
        return Fail(error);
    }
    for (const SliceManifest& slice : slices) {
        // Both ends are included, and files keep their whole-run numbers: slices 1 to 100 and 101
        // to 200 fill one folder without renaming or clashing.
        for (int frame = slice.first; frame <= slice.last; ++frame) {
            const std::string from = slice.output + "/" + FrameFileName(frame);
            if (!Exists(from)) {
                return Fail("the slice " + Quoted(slice.output) + " lacks its " +
                            FrameFileName(frame));
            }
            if (!LinkOrCopy(from, outputs->Add(out + "/" + FrameFileName(frame)), &error)) {
                return Fail(error);
            }
        }
    }
    // Takes the slices to be in frame order from frame 1, so the last one's end is the length of
    // the whole run.
    outputs->KeepFrames(out, 1, slices.back().last);
    return true;
}

// What remains of the PNG slices once their frames are in place is removed: a folder whose
// frames all moved, and its manifest.
void RemoveMovedSlices(const std::vector<SliceManifest>& slices) {
    // Call this only once the outputs are committed. Where frames were linked, removing the
    // slice's name leaves the data under the new one. Results are ignored, and rmdir refuses a
    // folder that still holds other files, so those stay.
    for (const SliceManifest& slice : slices) {
        for (int frame = slice.first; frame <= slice.last; ++frame)
            std::remove((slice.output + "/" + FrameFileName(frame)).c_str());
        std::remove(ManifestName(slice.output).c_str());
        rmdir(slice.output.c_str());
    }
}

bool JoinVideos(const std::vector<SliceManifest>& slices, const std::string& out,
                PendingOutputs* outputs) {
    std::string error;
    if (!outputs->Lock(out, false, &error)) return Fail(error);
    const std::string temporary = outputs->Add(out);
    // Each slice lasts exactly as long as its manifest says, or its frames at its rate: the
    // container's own duration is rounded to milliseconds, which would move every later frame
    // off the whole run's times. A manifest's length is to the microsecond; one that is its
    // frames at its rate (a clip of one rate) is taken as that, so no rounding adds up.
    constexpr double kManifestSeconds = 1e-6;
    std::vector<VideoPart> parts;
    for (const SliceManifest& slice : slices) {
        const double onGrid = (slice.last - slice.first + 1) / slice.fps;
        const bool timed =
            slice.seconds > 0.0 && std::abs(slice.seconds - onGrid) > kManifestSeconds;
        parts.push_back({slice.output, timed ? slice.seconds : onGrid});
    }
    if (!JoinVideoParts(parts, temporary, out, slices.front().audio, &error)) {
        return Fail("the slices could not be joined: " + error);
    }
    return true;
}

}  // namespace

int JoinSlices(const Options& options) {
    std::vector<SliceManifest> slices;
    if (!ReadSlices(options, &slices)) return kExitUsage;
    const std::string kind = OutputKindOf(slices.front());
    const bool folders = kind == "PNG folder";
    const std::string& out = options.join;
    if (folders ? IsVideoName(out) : VideoExtension(out) != kind) {
        Fail("--join " + Quoted(out) + ": the slices are " +
             (folders ? std::string("PNG folders; give a folder")
                      : kind + " videos; give a name ending in " + kind));
        return kExitUsage;
    }
    // Nothing the join reads is written over, by any spelling or link.
    ReadFiles reads;
    for (const SliceManifest& slice : slices) {
        // Without the record nothing says its bytes fit the others'.
        if (!folders && slice.encoder.empty()) {
            Fail(Quoted(ManifestName(slice.output)) +
                 " does not say how its video was encoded (an older ebs-render wrote it); " +
                 "render that slice again");
            return kExitUsage;
        }
        reads.Add("the slice", slice.output);
        reads.Add("the slice manifest", ManifestName(slice.output));
    }
    reads.Add("the input", slices.front().audio.audioFrom);
    const std::string read = reads.NamedBy(out);
    if (!read.empty()) {
        Fail("--join " + Quoted(out) + " is " + read + "; it would be overwritten");
        return kExitUsage;
    }
    std::string error;
    if (!CheckSlices(&slices, &error)) {
        Fail(error);
        return kExitUsage;
    }
    PendingOutputs outputs;
    if (!(folders ? JoinFolders(slices, out, &outputs) : JoinVideos(slices, out, &outputs))) {
        return kExitFailure;
    }
    if (!outputs.CommitAll(&error)) {
        Fail(error);
        return kExitFailure;
    }
    if (folders) RemoveMovedSlices(slices);
    std::fprintf(stderr, "ebs-render: joined %zu slices, frames 1 to %d, into %s\n", slices.size(),
                 slices.back().last, out.c_str());
    return 0;
}

}  // namespace ebs
