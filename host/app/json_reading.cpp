#include "app/json_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outside_text.h"

namespace ebs {

namespace {

using Json = nlohmann::ordered_json;

// The parser's error for a number beyond a double's range.
constexpr int kNumberOverflowError = 406;
// The most steps of a path into nested values a message names.
constexpr size_t kPathSteps = 4;
constexpr const char* kTooLarge = "too large for a 32-bit float";
constexpr const char* kTooSmall = "too small for a 32-bit float, which would hold 0";

// "line 3, column 7" of the byte at offset (1-based, as editors count).
std::string WhereIn(const std::string& text, size_t offset) {
    const size_t end = std::min(text.size(), offset);
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < end; ++i) {
        column = text[i] == '\n' ? 1 : column + 1;
        line += text[i] == '\n';
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The text's bytes, each noted as the parser reads it: the reader then knows where it is.
class NotingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    NotingIterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
    reference operator*() const {
        *reached_ = at_;
        return *at_;
    }
    NotingIterator& operator++() {
        ++at_;
        return *this;
    }
    bool operator==(const NotingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const NotingIterator& other) const { return at_ != other.at_; }

  private:
    const char* at_;
    const char** reached_;
};

// Builds the value from the parser's events, refusing what the programs cannot hold. Only
// containers open are on the stack; each is a member of the one below it, which does not change
// while it is open, so the pointers stay valid.
class Reader {
  public:
    Reader(const std::string& text, Json* root, std::string* error)
        : text_(text), root_(root), error_(error) {}

    const char** Reached() { return &reached_; }

    bool null() { return Add(nullptr); }
    bool boolean(bool value) { return Add(value); }
    // Every 64-bit whole number is within a float's range.
    bool number_integer(Json::number_integer_t value) { return Add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return Add(value); }
    bool number_float(Json::number_float_t value, const std::string& written) {
        // A float parameter takes what strtof makes of the text (and writes back the shortest
        // text that reads as that float, which a double may hold as a little above FLT_MAX).
        const float held = std::strtof(written.c_str(), nullptr);
        const bool tooLarge = std::isinf(held);
        if (!tooLarge && !(held == 0.0f && NonZero(written))) return Add(value);
        return Refuse(NumberStart(written), written, tooLarge ? kTooLarge : kTooSmall);
    }
    bool string(std::string& value) { return Add(std::move(value)); }
    bool binary(Json::binary_t&) { return false; }  // JSON text has none
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool key(std::string& name) {
        open_.back().key = std::move(name);
        open_.back().keyed = true;
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string& token,
                     const nlohmann::detail::exception& failure) {
        const std::string reason = Printable(failure.what());
        if (failure.id == kNumberOverflowError) {
            return Refuse(NumberStart(token), token, kTooLarge, reason);
        }
        const std::string under = Under();
        *error_ = "is not valid JSON (" + WhereIn(text_, Offset()) +
                  (under.empty() ? "" : "," + under) + "; " + reason + ")";
        return false;
    }

  private:
    struct Level {
        Json* container;
        std::string key;     // an object's member being read
        bool keyed = false;  // its value comes next
    };

    static bool IsNumberByte(char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }
    // A digit other than 0 before the exponent.
    static bool NonZero(const std::string& written) {
        for (char c : written) {
            if (c == 'e' || c == 'E') break;
            if (c >= '1' && c <= '9') return true;
        }
        return false;
    }

    size_t Offset() const {
        return reached_ == nullptr ? 0 : static_cast<size_t>(reached_ - text_.data());
    }
    // The number just read ended at the byte the parser read after it, or at the text's end.
    size_t NumberStart(const std::string& number) const {
        const size_t end = Offset() + (reached_ != nullptr && IsNumberByte(*reached_) ? 1 : 0);
        return end - std::min(end, number.size());
    }

    // " under \"audio\".\"start\"": where the value being read goes; "" at the top. Deep paths
    // name their first steps and the last.
    std::string Under() const {
        std::vector<std::string> steps;
        for (size_t i = 0; i < open_.size(); ++i) {
            const Level& level = open_[i];
            const bool top = i + 1 == open_.size();
            if (level.container->is_array()) {
                // Below the top the open member is the array's last; at the top, the next.
                const size_t index = level.container->size() - (top ? 0 : 1);
                steps.push_back("[" + std::to_string(index) + "]");
            } else if (!top || level.keyed) {
                steps.push_back((steps.empty() ? "" : ".") + Quote(level.key));
            }
        }
        if (steps.size() > kPathSteps) {
            steps.erase(steps.begin() + kPathSteps - 1, steps.end() - 1);
            steps.insert(steps.end() - 1, "...");
        }
        std::string path;
        for (const std::string& step : steps)
            path += step;
        return path.empty() ? "" : " under " + path;
    }

    // "gives \"Speed\" 1e400: too large for a 32-bit float (line 1, column 11)".
    bool Refuse(size_t offset, const std::string& number, const char* problem,
                const std::string& reason = "") {
        const std::string under = Under();
        const std::string what =
            under.empty() ? "holds" : "gives" + under.substr(std::string(" under").size());
        *error_ = what + " " + Printable(number) + ": " + problem + " (" + WhereIn(text_, offset) +
                  (reason.empty() ? "" : "; " + reason) + ")";
        return false;
    }

    // Where the next value goes: the root, an array's end, an object's member.
    Json* Slot() {
        if (open_.empty()) return root_;
        Level& top = open_.back();
        if (top.container->is_array()) {
            top.container->push_back(nullptr);
            return &top.container->back();
        }
        top.keyed = false;
        return &(*top.container)[top.key];
    }

    template <typename Value>
    bool Add(Value&& value) {
        *Slot() = std::forward<Value>(value);
        return true;
    }

    bool Open(Json&& empty) {
        if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
            *error_ = "nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) +
                      Under() + " (" + WhereIn(text_, Offset()) + ")";
            return false;
        }
        Json* slot = Slot();
        *slot = std::move(empty);
        open_.push_back({slot, "", false});
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    const std::string& text_;
    Json* root_;
    std::string* error_;
    const char* reached_ = nullptr;
    std::vector<Level> open_;
};

// The first text below value that is not UTF-8, with path naming where value is.
bool FindNonUtf8(const Json& value, const std::string& path, std::string* error) {
    size_t bad = 0;
    if (value.is_string() && !IsValidUtf8(value.get_ref<const std::string&>(), &bad)) {
        *error = (path.empty() ? "the text" : "the text of " + path) + " is not UTF-8 (byte " +
                 std::to_string(bad + 1) + ")";
        return true;
    }
    if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) {
            if (FindNonUtf8(value[i], path + "[" + std::to_string(i) + "]", error)) return true;
        }
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            const std::string named = (path.empty() ? "" : path + ".") + Quote(key);
            if (!IsValidUtf8(key, &bad)) {
                *error =
                    "the name " + named + " is not UTF-8 (byte " + std::to_string(bad + 1) + ")";
                return true;
            }
            if (FindNonUtf8(member, named, error)) return true;
        }
    }
    return false;
}

}  // namespace

bool ReadJson(const std::string& text, Json* value, std::string* error) {
    Reader reader(text, value, error);
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (Json::sax_parse(NotingIterator(begin, reader.Reached()),
                        NotingIterator(end, reader.Reached()), &reader)) {
        return true;
    }
    *value = nullptr;
    return false;
}

bool CheckJsonTexts(const Json& value, std::string* error) {
    return !FindNonUtf8(value, "", error);
}

}  // namespace ebs
