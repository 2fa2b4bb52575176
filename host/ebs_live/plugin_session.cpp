#include "plugin_session.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/plugin_identity.h"
#include "app/plugin_probe.h"
#include "app/values.h"
#include "ffgl_host/gl.h"

namespace ebs {

namespace {

constexpr double kWatchSeconds = 0.5;
constexpr size_t kMaxLogLines = 200;
constexpr size_t kMaxWarnings = 100;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

PluginSession* PluginSession::logging_ = nullptr;

PluginSession::PluginSession(const std::string& path, bool printLog)
    : path_(path), printLog_(printLog) {}

PluginSession::~PluginSession() {
    Close();
    if (logging_ == this) logging_ = nullptr;
}

void PluginSession::OnLogLine(const char* line) {
    if (logging_ == nullptr) return;
    const std::string text = line != nullptr ? line : "(null)";
    if (logging_->printLog_) std::fprintf(stderr, "%s\n", text.c_str());
    std::vector<std::string>& log = logging_->log_;
    log.push_back(text);
    if (log.size() > kMaxLogLines) log.erase(log.begin());
}

// The plug-in is loaded from a private copy, so a rebuild can replace the file while it is in
// use and the next load always reads the new one.
bool PluginSession::Load(std::string* error) {
    // What the last build broke is not the next one's.
    warnings_.clear();
    warningCount_ = 0;
    reported_.clear();
    if (stat(path_.c_str(), &watched_) != 0) {
        *error = "cannot read \"" + path_ + "\": " + std::strerror(errno);
        return false;
    }
    std::string copy;
    if (!copies_.Copy(path_, &copy, error)) return false;
    const bool loaded = LoadPluginSafely(copy, &plugin_, error);
    std::remove(copy.c_str());  // the mapping stays; the name is not needed any more
    if (!loaded) {
        *error = Replace(*error, copy, path_);
        return false;
    }
    logging_ = this;
    plugin_.SetLogCallback(&OnLogLine);
    name_ = ReadIdentity(plugin_).name;
    table_ = ReadParameters(plugin_);
    values_.assign(table_.size(), ParameterSetting{});
    return true;
}

bool PluginSession::Instantiate(uint32_t width, uint32_t height, std::string* error) {
    const size_t logBefore = log_.size();
    instance_ = std::make_unique<ffhost::Instance>(plugin_);
    const ffhost::CheckedAnswer made = instance_->Instantiate(width, height);
    Note(made.violations, "instantiation", 0);
    if (made.answer.Failed()) {
        instance_.reset();
        *error = "the plug-in refused to instantiate at " + SizeText(width, height);
        for (size_t i = std::min(logBefore, log_.size()); i < log_.size(); ++i)
            *error += "\n  " + log_[i];
        return false;
    }
    frame_ = 0;
    MakeThumbnail();
    return true;
}

void PluginSession::Deinstantiate() {
    if (instance_ == nullptr) return;
    if (instance_->IsLive()) Note(instance_->Deinstantiate().violations, "de-instantiation", 0);
    instance_.reset();
}

void PluginSession::Close() {
    Deinstantiate();
    DeleteThumbnail();
    plugin_.Unload();
    name_.clear();
}

// A changed file is loaded once it has stopped changing between two looks, so a half-written
// library from a running build is not picked up.
bool PluginSession::RebuildFinished(double now) {
    if (now < nextWatch_) return false;
    nextWatch_ = now + kWatchSeconds;
    struct stat seen {};
    if (stat(path_.c_str(), &seen) != 0) return false;
    if (SameFile(seen, watched_)) {
        const bool finished = changeSeen_;
        changeSeen_ = false;
        return finished;
    }
    watched_ = seen;
    changeSeen_ = true;
    return false;
}

bool PluginSession::Reload(uint32_t width, uint32_t height, std::string* error) {
    // Values by name, so a rebuilt plug-in with parameters added or moved keeps the rest. After
    // a failed reload the values of the last good one wait for the next.
    if (!table_.empty()) {
        carriedTable_ = table_;
        carriedValues_ = values_;
    }
    Close();
    table_.clear();
    values_.clear();
    if (!Load(error) || !Instantiate(width, height, error)) {
        plugin_.Unload();
        table_.clear();
        values_.clear();
        return false;
    }
    for (const ParameterInfo& info : table_) {
        for (size_t i = 0; i < carriedTable_.size() && i < carriedValues_.size(); ++i) {
            const ParameterInfo& old = carriedTable_[i];
            if (old.name != info.name ||
                ffgl::IsTextType(old.type) != ffgl::IsTextType(info.type)) {
                continue;
            }
            if (ffgl::IsTextType(info.type)) {
                plugin_.SetParameterText(instance_->Handle(), info.index,
                                         carriedValues_[i].text.c_str());
            } else {
                plugin_.SetParameterFloat(instance_->Handle(), info.index, carriedValues_[i].value);
            }
        }
    }
    ReadValues();
    return true;
}

ffhost::CheckedAnswer PluginSession::ProcessFrame(const ffhost::InputTexture& input,
                                                  const ffhost::RenderTarget& target) {
    ffhost::CheckedAnswer answer = instance_->ProcessFrame(input, target);
    ++frame_;
    Note(answer.violations, "frame", frame_);
    return answer;
}

// A number outside the range the plug-in reports is moved to its nearer end, so whatever is
// sent, shown and saved also loads again from a parameter file.
ParameterSetting PluginSession::Clamped(const ParameterSetting& setting) const {
    ParameterSetting clamped = setting;
    for (const ParameterInfo& info : table_) {
        // Options are sent by their elements' values, which their range need not hold.
        if (info.index != setting.index || setting.isText || info.type == ffgl::kTypeOption ||
            std::isnan(info.min) || std::isnan(info.max)) {
            continue;
        }
        if (!std::isfinite(clamped.value)) clamped.value = info.defaultValue;
        clamped.value = std::min(std::max(clamped.value, info.min), info.max);
    }
    return clamped;
}

bool PluginSession::Apply(const std::vector<ParameterSetting>& changes, std::string* error) {
    if (instance_ == nullptr) return true;
    bool all = true;
    for (const ParameterSetting& requested : changes) {
        const ParameterSetting change = Clamped(requested);
        const ffhost::Answer answer =
            change.isText
                ? plugin_.SetParameterText(instance_->Handle(), change.index, change.text.c_str())
                : plugin_.SetParameterFloat(instance_->Handle(), change.index, change.value);
        if (answer.Failed()) {
            *error = "the plug-in refused a value for parameter " + std::to_string(change.index);
            all = false;
        }
    }
    return all;
}

bool PluginSession::ApplyAssignments(const std::vector<std::string>& assignments,
                                     std::string* error) {
    for (const std::string& assignment : assignments) {
        ParameterSetting setting;
        if (!ParseSetting(table_, assignment, &setting, error) ||
            !ApplySetting(plugin_, instance_->Handle(), table_, setting, error)) {
            return false;
        }
    }
    return true;
}

// What the instance holds now (code 9), which is what the panel shows.
void PluginSession::ReadValues() {
    if (instance_ == nullptr) return;
    values_.resize(table_.size());
    for (size_t i = 0; i < table_.size(); ++i) {
        const ffhost::Answer answer = plugin_.GetParameter(instance_->Handle(), table_[i].index);
        values_[i].index = table_[i].index;
        values_[i].isText = ffgl::IsTextType(table_[i].type);
        if (values_[i].isText) {
            values_[i].text = Text(answer.AsText());
        } else {
            values_[i].value = answer.AsFloat();
        }
    }
}

std::vector<std::string> PluginSession::Displays() const {
    std::vector<std::string> displays;
    if (instance_ == nullptr) return displays;
    for (const ParameterInfo& info : table_)
        displays.push_back(
            Text(plugin_.GetParameterDisplay(instance_->Handle(), info.index).AsText()));
    return displays;
}

void PluginSession::DeleteThumbnail() {
    if (thumbnail_ != 0) glDeleteTextures(1, &thumbnail_);
    thumbnail_ = 0;
}

// The preview image the plug-in paints when it is loaded, as a texture for the panel.
void PluginSession::MakeThumbnail() {
    DeleteThumbnail();
    Image preview;
    if (!ReadPreview(plugin_, &preview)) return;
    glGenTextures(1, &thumbnail_);
    glBindTexture(GL_TEXTURE_2D, thumbnail_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(preview.width),
                 static_cast<GLsizei>(preview.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 preview.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    thumbnailWidth_ = preview.width;
    thumbnailHeight_ = preview.height;
}

void PluginSession::Note(const std::vector<std::string>& violations, const std::string& when,
                         int frame) {
    if (!violations.empty()) ffhost::ResetToDefaultState();
    for (const std::string& rule : violations) {
        ++warningCount_;
        warnings_.push_back(ContractWarning{frame, when, rule});
        if (warnings_.size() > kMaxWarnings) warnings_.erase(warnings_.begin());
        // Each rule is printed once; the panel keeps the latest frames.
        if (std::find(reported_.begin(), reported_.end(), rule) == reported_.end()) {
            reported_.push_back(rule);
            std::fprintf(stderr, "ebs-live: warning: host contract broken at %s%s: %s\n",
                         when.c_str(), frame > 0 ? (" " + std::to_string(frame)).c_str() : "",
                         rule.c_str());
        }
    }
}

}  // namespace ebs
