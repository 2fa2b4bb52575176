/*
 * Turns the answers of a plugin library into lines of text, so that two builds can be compared
 * line by line. The sections come in a fixed order: identity, parameters, a live instance, and the
 * preview picture. Small helpers give each kind of answer one spelling: numbers and floats as hex
 * digits, texts quoted with unusual bytes escaped, and refusals as the word fail. Failed calls are
 * recorded like other answers, because refusing an index is part of the behaviour being compared.
 * Broken host rules found while making or removing the instance go to a separate list.
 */
#include "face_description.h"
#include "ffgl_host/float_bits.h"
#include "plugin/parameter_layout.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace wincheck {

namespace {

constexpr uint32_t kProbedIndices = kParamCount + 1;  // every parameter and one past them
constexpr uint32_t kProbedCapabilities = 20;

// Display texts are printf output, the first place where two C runtimes part ways.
constexpr float kDisplayValues[] = {0.0f, 0.1f,   0.25f, 1.0f / 3.0f, 0.5f,    0.7f,    1.0f,
                                    2.5f, -0.75f, 7.5f,  1234.5678f,  1.0e20f, -1.0e-7f};
// The empty text follows a longer one, which shows whether a text can be cleared. The last ends in
// a two-byte UTF-8 character, so bytes above 0x7f pass through the setter too.
const char* const kTexts[] = {"Hello, Windows", "", "COUNT 1 2 3 \xc3\xa4"};

// Eight lower-case digits with leading zeros, so 255 becomes 000000ff and the columns line up.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIx32, value);
    return text;
}

// As bits: this side's own printf must not be what the two builds are compared on.
std::string FloatText(float value) {
    // 1.0f becomes "float 3f800000". Bits also keep 0 and -0 apart.
    return "float " + Hex32(ffhost::FloatBits(value));
}

// Value answers: only the low half means anything to a host.
std::string Value(const ffhost::Answer& answer) {
    return answer.Failed() ? std::string("fail") : Hex32(answer.Low());
}

// A null pointer gives the bare word null, while an empty text gives a pair of quotes, so the two
// stay distinct. Escaping control characters keeps a text with a line break on one output line,
// and escaping quotes and backslashes keeps the result unambiguous.
std::string Quoted(const char* text) {
    if (text == nullptr) return "null";
    std::string quoted = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        // Where plain char is signed, byte 0xc3 would be negative and print as ffffffc3 instead of
        // c3.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// Pointer answers: the text they point at, never the address.
std::string Text(const ffhost::Answer& answer) {
    // The failure test comes first: a failed answer holds no text pointer to follow.
    return answer.Failed() ? std::string("fail") : Quoted(answer.AsText());
}

void DescribeIdentity(const ffhost::PluginLibrary& plugin, std::vector<std::string>* lines) {
    const auto* info = plugin.GetInfo().As<ffgl::PluginInfoStruct>();
    std::string bytes = "identity record:";
    if (info == nullptr) {
        bytes += " null";
    } else {
        // The record is dumped byte by byte instead of field by field, so a difference in its
        // layout shows as well as one in its values.
        const auto* raw = reinterpret_cast<const unsigned char*>(info);
        for (size_t i = 0; i < sizeof(ffgl::PluginInfoStruct); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", raw[i]);
            bytes += hex;
        }
    }
    lines->push_back(bytes);

    const auto* extended = plugin.GetExtendedInfo().As<ffgl::PluginExtendedInfoStruct>();
    if (extended == nullptr) {
        lines->push_back("extended identity: null");
    } else {
        // The data block is reported just as null or set, because its address may differ from one
        // load to the next.
        lines->push_back(
            "extended identity: version " + std::to_string(extended->PluginMajorVersion) + "." +
            std::to_string(extended->PluginMinorVersion) + " description " +
            Quoted(extended->Description) + " about " + Quoted(extended->About) + " data size " +
            std::to_string(extended->FreeFrameExtendedDataSize) +
            (extended->FreeFrameExtendedDataBlock == nullptr ? " data null" : " data set"));
    }
    lines->push_back("short name: " + Value(plugin.GetPluginShortName()));
    // The bound is inclusive, so this asks for capabilities 0 to 20.
    for (uint32_t capability = 0; capability <= kProbedCapabilities; ++capability) {
        lines->push_back("capability " + std::to_string(capability) + ": " +
                         Value(plugin.GetPluginCaps(capability)));
    }
}

void DescribeParameters(const ffhost::PluginLibrary& plugin, std::vector<std::string>* lines) {
    lines->push_back("parameter count: " + Value(plugin.GetNumParameters()));
    for (uint32_t index = 0; index < kProbedIndices; ++index) {
        const std::string p = "parameter " + std::to_string(index) + " ";
        const ffhost::Answer type = plugin.GetParameterType(index);
        // The type decides how the default is read: as a pointer to text or as the bits of a
        // float. A failed type counts as not text, so the index past the end is never read as a
        // pointer.
        const bool isText = !type.Failed() && ffgl::IsTextType(type.Low());
        const ffhost::Answer fallback = plugin.GetParameterDefault(index);
        lines->push_back(p + "name " + Text(plugin.GetParameterName(index)) + " type " +
                         Value(type) + " default " +
                         (isText ? Text(fallback)
                                 : (fallback.Failed() ? "fail" : FloatText(fallback.AsFloat()))));
        const ffhost::Answer count = plugin.GetNumParameterElements(index);
        lines->push_back(p + "elements " + Value(count));
        // The loop below runs one past the last element to record the refusal there. A count of 3
        // asks for elements 0 to 3, and a failed count still asks for element 0.
        const uint32_t elements = count.Failed() ? 0 : count.Low();
        for (uint32_t element = 0; element <= elements; ++element) {
            const ffhost::Answer value = plugin.GetParameterElementValue(index, element);
            lines->push_back(p + "element " + std::to_string(element) + " " +
                             Text(plugin.GetParameterElementName(index, element)) + " = " +
                             (value.Failed() ? "fail" : FloatText(value.AsFloat())));
        }
        const ffhost::RangeAnswer range = plugin.GetRange(index);
        // The two limits are written even when the call failed, so what it left in them is
        // compared too.
        lines->push_back(p + "range " + Value(range.answer) + " " + FloatText(range.min) + " to " +
                         FloatText(range.max));
        lines->push_back(p + "usage " + Value(plugin.GetParameterUsage(index)) + " flag " +
                         Value(plugin.GetParameterFlag(index)) + " file extensions " +
                         Value(plugin.GetNumFileExtensions(index)) + " value names " +
                         Value(plugin.GetNumValueNames(index)));
        const ffhost::TextBufferAnswer group = plugin.GetParameterGroup(index, 32);
        lines->push_back(p + "group " + Value(group.answer) + " " + Quoted(group.Text().c_str()));
    }
}

void DescribeInstance(const ffhost::PluginLibrary& plugin, std::vector<std::string>* lines,
                      std::vector<std::string>* violations) {
    // The captured log is shared, so it is emptied first; capture must be in place before the
    // instance is made, or messages from its creation would be lost.
    ffhost::ClearCapturedLog();
    plugin.InstallLogCapture();
    ffhost::Instance instance(plugin);
    ffhost::CheckedAnswer made = instance.Instantiate(64, 48);
    violations->insert(violations->end(), made.violations.begin(), made.violations.end());
    lines->push_back(std::string("instantiate: ") + (made.answer.Failed() ? "fail" : "made"));
    // The calls below need the handle of a live instance.
    if (!instance.IsLive()) return;
    const ffgl::FFInstanceID handle = instance.Handle();

    for (uint32_t input = 0; input < 3; ++input) {
        lines->push_back("input status " + std::to_string(input) + ": " +
                         Value(plugin.GetInputStatus(handle, input)));
    }
    for (uint32_t index = 0; index < kProbedIndices; ++index) {
        const std::string p = "instance parameter " + std::to_string(index) + " ";
        const ffhost::Answer type = plugin.GetParameterType(index);
        const bool isText = !type.Failed() && ffgl::IsTextType(type.Low());
        // Read before this index is set, so the line shows the value a new instance starts with.
        const ffhost::Answer value = plugin.GetParameter(handle, index);
        lines->push_back(
            p + "value " +
            (isText ? Text(value) : (value.Failed() ? "fail" : FloatText(value.AsFloat()))) +
            " display " + Text(plugin.GetParameterDisplay(handle, index)));
        if (isText) {
            for (const char* text : kTexts) {
                // Display and value are read back after each text, which shows both whether the
                // setter accepted it and what was kept.
                const ffhost::Answer set = plugin.SetParameterText(handle, index, text);
                lines->push_back(p + "set " + Quoted(text) + " " + Value(set) + " display " +
                                 Text(plugin.GetParameterDisplay(handle, index)) + " value " +
                                 Text(plugin.GetParameter(handle, index)));
            }
        } else {
            // The values include ones outside 0 to 1, such as -0.75 and 1.0e20, so the lines also
            // show how the setter treats those. The index past the parameters comes here too and
            // records its refusals.
            for (const float shown : kDisplayValues) {
                const ffhost::Answer set = plugin.SetParameterFloat(handle, index, shown);
                lines->push_back(p + "set " + FloatText(shown) + " " + Value(set) + " display " +
                                 Text(plugin.GetParameterDisplay(handle, index)));
            }
        }
    }

    // The instance goes before the log is written out, so messages from its removal are included.
    ffhost::CheckedAnswer gone = instance.Deinstantiate();
    violations->insert(violations->end(), gone.violations.begin(), gone.violations.end());
    lines->push_back("deinstantiate: " + Value(gone.answer));
    for (const std::string& line : ffhost::CapturedLog())
        lines->push_back("log " + Quoted(line.c_str()));
    // The callback is taken out last, once the log has been read.
    plugin.SetLogCallback(nullptr);
}

void DescribePreview(const ffhost::PluginLibrary& plugin, std::vector<std::string>* lines) {
    const ffhost::ThumbnailAnswer preview = plugin.GetThumbnail();
    lines->push_back("preview: " + Value(preview.sizeAnswer) + " " + std::to_string(preview.width) +
                     " x " + std::to_string(preview.height) + " pixels " +
                     Value(preview.pixelsAnswer));
    // With a width of 0 the loop below would stay at word 0 and not end if there were pixels.
    if (preview.width == 0) return;
    // The number of rows comes from the pixels received, not from the stated height: 19200 words
    // at width 160 give rows 0 to 119.
    for (size_t row = 0; row * preview.width < preview.pixels.size(); ++row) {
        std::string words = "preview row " + std::to_string(row) + ":";
        for (size_t x = 0; x < preview.width; ++x)
            words += " " + Hex32(preview.pixels[row * preview.width + x]);
        lines->push_back(words);
    }
}

}  // namespace

// The parameter questions come before an instance exists, so they show what the library answers
// without one. Violations are appended to the caller's list, which must not be null; entries
// already there are kept.
std::vector<std::string> DescribeFace(const ffhost::PluginLibrary& plugin,
                                      std::vector<std::string>* violations) {
    std::vector<std::string> lines;
    DescribeIdentity(plugin, &lines);
    DescribeParameters(plugin, &lines);
    DescribeInstance(plugin, &lines, violations);
    DescribePreview(plugin, &lines);
    return lines;
}

}  // namespace wincheck
