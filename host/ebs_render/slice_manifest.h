// What a slice of a render is, written beside its output so that --join can tell whether slices
// fit together: which frames of which whole run, made by which programs on which GL renderer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "media/video_writer.h"

namespace ebs {

struct SliceManifest {
    std::string output;   // the slice's output as --join was given it; not written
    std::string program;  // ebs-render's version
    std::string plugin;   // what the plug-in says it is
    std::string gl;       // the GL renderer and version: the static's noise differs between them
    // The whole run's settings, as option and value, in a fixed order.
    std::vector<std::pair<std::string, std::string>> settings;
    int wholeFrames = 0;  // 0: to the end of the clip
    int first = 0;        // the whole run's numbers of the first and last frames it holds
    int last = 0;
    bool toTheEnd = false;  // it ends where the whole run ends
    double fps = 0.0;
    // How long the slice's video lasts, to the microsecond: for frames at their own times, from
    // its first frame to where the whole run's next frame shows. 0: its frames over fps (a grid's,
    // and an older ebs-render's manifest, which did not say).
    double seconds = 0.0;
    EncodeSettings audio;  // the whole run's sound; audioFrom empty: none
    // How the video was encoded, as setting and value (EncoderRecord); empty for a PNG folder,
    // and in a manifest of an older ebs-render, which did not say.
    std::vector<std::pair<std::string, std::string>> encoder;
};

// OUT.slice.json beside the output OUT (a folder's name or a video file's).
std::string ManifestName(const std::string& output);
// False when a text of the manifest is not UTF-8, which JSON cannot hold, with *error naming it
// ("the text of \"settings\".\"input\" is not UTF-8 (byte 7)"). ManifestText's text is written
// only after this check.
bool CheckManifestTexts(const SliceManifest& manifest, std::string* error);
std::string ManifestText(const SliceManifest& manifest);
// False with what is wrong with the text, read as ReadJson (app/json_reading.h) reads it.
bool ParseManifest(const std::string& text, SliceManifest* manifest, std::string* error);

// Puts the slices in the order of their frames; false with a message naming what does not fit:
// slices of different runs, programs or renderers, slices encoded differently, frames that no
// slice holds or that two do.
bool CheckSlices(std::vector<SliceManifest>* slices, std::string* error);

}  // namespace ebs
