/*
 * Opens MIDI inputs and one output through RtMidi and hands what arrives to the frame loop. Each
 * input's callback runs on RtMidi's thread, feeds that input's parser and pushes messages into one
 * shared ring, which Take empties. A watcher thread compares port names in rounds, closes ports
 * that are gone and opens them again by name. queueLock_ covers the ring, outLock_ the output's
 * port, and noticeLock_ the notices and the open ports' names; where the watcher needs both,
 * outLock_ is taken before noticeLock_. Close joins the watcher before it drops the clients that
 * thread uses.
 */
#include "midi_ports.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include <RtMidi.h>

namespace ebs {

namespace {

constexpr const char* kClientName = "ebs-live";
constexpr const char* kInputPortName = "in";
constexpr const char* kOutputPortName = "feedback";
// Messages the frame loop has not taken yet: more than a second of a dense controller at 60
// frames a second; beyond it the newest are dropped and counted.
constexpr size_t kQueueSize = 16384;
constexpr auto kWatchPeriod = std::chrono::seconds(1);

struct ApiName {
    RtMidi::Api api;
    const char* name;
};
// The order here is the order of trial. The names are compared exactly, case included, with the
// API asked for.
constexpr ApiName kApis[] = {{RtMidi::LINUX_ALSA, "alsa"}, {RtMidi::UNIX_JACK, "jack"}};

// RtMidi reports its errors by throwing; warnings it would print are kept quiet.
void QuietWarnings(RtMidiError::Type type, const std::string& text, void* data) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    static_cast<void>(data);
    throw RtMidiError(text, type);
}

// An RtMidi client of the API asked for; without one, ALSA's, or JACK's when ALSA has no
// sequencer here (RtMidi does not fall back by itself).
template <typename Client>
std::unique_ptr<Client> MakeClient(const std::string& api, std::string* chosen,
                                   std::string* error) {
    // Gathers the reason each tried API failed, joined by "; ". A name that is not in kApis
    // matches no entry, so nothing is tried and the error ends without a reason.
    std::string problems;
    for (const ApiName& a : kApis) {
        if (!api.empty() && api != a.name) continue;
        try {
            auto client = std::make_unique<Client>(a.api, kClientName);
            // Set once the client exists: errors in its constructor come before this and reach the
            // catch below by RtMidi's own throwing.
            client->setErrorCallback(QuietWarnings, nullptr);
            *chosen = a.name;
            return client;
        } catch (const RtMidiError& e) {
            problems +=
                (problems.empty() ? "" : "; ") + std::string(a.name) + ": " + e.getMessage();
        }
    }
    *error = "no MIDI " + (api.empty() ? std::string("system (ALSA or JACK)") : api) +
             " to use: " + problems;
    return nullptr;
}

// Takes the base class so that input and output clients share it. A name's place in the result is
// its RtMidi port number, which openPort is given later.
std::vector<std::string> PortNames(RtMidi& client) {
    std::vector<std::string> names;
    const unsigned count = client.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        names.push_back(client.getPortName(i));
    return names;
}

std::string Numbered(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += "  " + std::to_string(i) + ": " + names[i] + "\n";
    return text.empty() ? "  (none)\n" : text;
}

// Ignores case. An empty part is found in any name that is not empty, because std::search then
// returns begin.
bool Contains(const std::string& name, const std::string& part) {
    const auto at = std::search(name.begin(), name.end(), part.begin(), part.end(),
                                [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    return at != name.end();
}

// The port a --midi PORT means: its number, the whole name, or the one name holding the part.
// -1 with *error when none or several do.
int FindPort(const std::vector<std::string>& names, const std::string& wanted, const char* option,
             std::string* error) {
    // Fewer than six digits keeps std::stoul far from overflow; a longer run of digits is looked
    // for as a name.
    const bool number = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), ::isdigit) &&
                        wanted.size() < 6;
    // A number with no port behind it is an error and is not tried as a name: with three ports,
    // "2" gives port 2 and "7" fails.
    if (number) {
        const size_t index = std::stoul(wanted);
        if (index < names.size()) return static_cast<int>(index);
        *error = std::string(option) + " " + wanted + ": there is no port " + wanted +
                 "; the ports are:\n" + Numbered(names);
        return -1;
    }
    std::vector<int> found;
    for (size_t i = 0; i < names.size(); ++i) {
        // A whole name wins at once, even over parts found before it. With ports "Pad 2" and
        // "Pad", "pad" gives port 1, although both names contain it.
        if (strcasecmp(names[i].c_str(), wanted.c_str()) == 0) return static_cast<int>(i);
        if (Contains(names[i], wanted)) found.push_back(static_cast<int>(i));
    }
    if (found.size() == 1) return found[0];
    std::vector<std::string> listed;
    for (int i : found)
        listed.push_back(names[static_cast<size_t>(i)]);
    *error = std::string(option) + " \"" + wanted + "\": " +
             (found.empty()
                  ? "no port has it in its name; the ports are:\n" + Numbered(names)
                  : "several ports have it in their names, give more of one:\n" + Numbered(listed));
    return -1;
}

}  // namespace

// One input, open or away. It stays at one heap address for its whole life, because that address
// is the callback's data pointer; moving the unique_ptr into inputs_, or inputs_ growing, does not
// change it.
struct MidiPorts::Input {
    MidiPorts* owner = nullptr;
    std::string name;    // as the bindings know it
    std::string opened;  // the port's full name while open; "" while it is away
    std::unique_ptr<RtMidiIn> client;
    MidiParser parser;

    // Runs on RtMidi's thread. Each input has a parser of its own, so bytes from two ports do not
    // mix. RtMidi's time is left unused, since Push stamps messages with the frame instead.
    static void OnMessage(double, std::vector<unsigned char>* bytes, void* data) {
        Input* input = static_cast<Input*>(data);
        input->parser.Feed(bytes->data(), bytes->size(),
                           [input](const MidiMessage& m) { input->owner->Push(m); });
    }
};

MidiPorts::MidiPorts() = default;

MidiPorts::~MidiPorts() {
    Close();
}

bool MidiPorts::List(const std::string& api, std::string* text, std::string* error) {
    std::string chosen;
    auto in = MakeClient<RtMidiIn>(api, &chosen, error);
    if (in == nullptr) return false;
    // Asks for the API the input client got, so that both lists come from the same system even
    // when api was empty.
    auto out = MakeClient<RtMidiOut>(chosen, &chosen, error);
    if (out == nullptr) return false;
    *text = "MIDI inputs (" + chosen + ", --midi):\n" + Numbered(PortNames(*in)) +
            "MIDI outputs (" + chosen + ", --midi-out):\n" + Numbered(PortNames(*out));
    return true;
}

// Returns false with *error at the first port that cannot be had. Inputs opened before that one
// stay in inputs_ until Close or the destructor.
bool MidiPorts::Open(const MidiPortOptions& options, std::function<void()> wake,
                     std::string* error) {
    // wake_ and the ring come first because callbacks may run as soon as a port opens. With the
    // ring still at size zero, Push would count every message as dropped.
    wake_ = std::move(wake);
    queue_.resize(kQueueSize);
    try {
        std::vector<std::string> names;
        // The virtual input takes one extra turn at the end: with two inputs and the virtual one,
        // i is 0, 1 and 2, and 2 is the virtual port.
        for (size_t i = 0; i < options.inputs.size() + (options.virtualInput ? 1 : 0); ++i) {
            auto input = std::make_unique<Input>();
            input->owner = this;
            // The parser is given the place this input will have in inputs_, which is the index
            // Name looks up.
            input->parser = MidiParser(static_cast<uint8_t>(i));
            input->client = MakeClient<RtMidiIn>(options.api, &api_, error);
            if (input->client == nullptr) return false;
            // The list is read once and reused, so that the numbers of several --midi options
            // count in the same list.
            if (names.empty()) names = PortNames(*input->client);
            // System exclusive is read (and counted); clock and active sensing are not.
            input->client->ignoreTypes(false, true, true);
            // Set before the port opens; without a callback RtMidi would put messages in its own
            // queue, which nothing here reads.
            input->client->setCallback(&Input::OnMessage, input.get());
            if (i == options.inputs.size()) {
                input->name = kVirtualPort;
                input->client->openVirtualPort(kInputPortName);
                input->opened = kVirtualPort;
            } else {
                input->name = options.inputs[i];
                const int port = FindPort(names, input->name, "--midi", error);
                if (port < 0) return false;
                input->client->openPort(static_cast<unsigned>(port), kInputPortName);
                input->opened = names[static_cast<size_t>(port)];
            }
            inputs_.push_back(std::move(input));
        }
        if (!options.output.empty()) {
            out_ = MakeClient<RtMidiOut>(options.api, &api_, error);
            if (out_ == nullptr) return false;
            const int port = FindPort(PortNames(*out_), options.output, "--midi-out", error);
            if (port < 0) return false;
            outWanted_ = options.output;
            outName_ = out_->getPortName(static_cast<unsigned>(port));
            out_->openPort(static_cast<unsigned>(port), kOutputPortName);
        }
    } catch (const RtMidiError& e) {
        *error = "MIDI: " + e.getMessage();
        return false;
    }
    // Started last, when inputs_ and out_ are complete, since Watch reads them without a lock of
    // their own. A virtual input alone needs no watching.
    if (!options.inputs.empty() || out_ != nullptr) watcher_ = std::thread([this] { Watch(); });
    return true;
}

// May run twice, by hand and from the destructor: the second time there is no thread to join and
// nothing left to clear.
void MidiPorts::Close() {
    {
        // Watch holds this lock during a round, so Close waits here until a round under way has
        // ended.
        std::lock_guard<std::mutex> lock(watchLock_);
        stopping_ = true;
    }
    watchWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    inputs_.clear();  // RtMidi's threads end with their clients
    out_.reset();
}

void MidiPorts::Push(const MidiMessage& message) {
    bool first = false;  // one wake until the frame loop takes the queue, however dense it is
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // The ring was empty, so the frame loop has no wake pending from earlier messages. Later
        // ones find count_ above zero and stay silent until Take empties it.
        first = count_ == 0;
        if (count_ == queue_.size()) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // The free slot after the newest entry, wrapped round: with head_ 16380 and count_ 10 it
        // is 16390 % 16384 = 6.
        queue_[(head_ + count_) % queue_.size()] = {message,
                                                    frame_.load(std::memory_order_relaxed)};
        ++count_;
    }
    // Called with the lock released, so a wake function that takes the queue itself does not
    // deadlock.
    if (first && wake_) wake_();
}

void MidiPorts::Take(std::vector<MidiEntry>* out) {
    out->clear();
    std::lock_guard<std::mutex> lock(queueLock_);
    // The caller's vector keeps its capacity: after the first floods, no allocation here.
    for (; count_ > 0; --count_) {
        // Oldest first, in the order Push stored them, whichever input they came from.
        out->push_back(queue_[head_]);
        head_ = (head_ + 1) % queue_.size();
    }
}

std::vector<std::string> MidiPorts::TakeNotices() {
    std::lock_guard<std::mutex> lock(noticeLock_);
    std::vector<std::string> notices;
    notices.swap(notices_);
    return notices;
}

void MidiPorts::Send(const uint8_t* bytes, size_t count) {
    // Tries the lock instead of waiting, so the caller is not held up while the watcher opens or
    // closes the port. Bytes that arrive in that time are given up, not queued.
    std::unique_lock<std::mutex> lock(outLock_, std::try_to_lock);
    if (!lock.owns_lock() || out_ == nullptr || outName_.empty()) return;
    try {
        out_->sendMessage(bytes, count);
    } catch (const RtMidiError&) {
        // A controller unplugged takes its lights with it; the show goes on.
    }
}

// The reference points into inputs_ and holds until Close. A port number out of range gives an
// empty name.
const std::string& MidiPorts::Name(uint8_t port) const {
    static const std::string unknown;
    return port < inputs_.size() ? inputs_[port]->name : unknown;
}

std::string MidiPorts::Describe() const {
    // The watcher changes opened and outName_ under this lock. The result reads like: alsa: in
    // "pad" (Pad 1); in "virtual"; out "pad" (away)
    std::lock_guard<std::mutex> lock(noticeLock_);
    std::string text = api_ + ":";
    for (const auto& input : inputs_) {
        text += " in \"" + input->name + "\"" +
                (input->opened.empty()         ? " (away)"
                 : input->name == kVirtualPort ? ""
                                               : " (" + input->opened + ")") +
                ";";
    }
    if (out_ != nullptr)
        text += " out \"" + outWanted_ + "\" (" + (outName_.empty() ? "away" : outName_) + ")";
    return text;
}

// Wakes the frame loop after the lock is released, so that a wake function may call TakeNotices.
void MidiPorts::Notice(const std::string& notice) {
    {
        std::lock_guard<std::mutex> lock(noticeLock_);
        notices_.push_back(notice);
    }
    if (wake_) wake_();
}

// The output as the inputs below: closed when it went, opened again when it is back.
void MidiPorts::WatchOutput(RtMidiOut& lister) {
    std::string notice;
    try {
        // Listed before outLock_ is taken, so that Send is not shut out while the system is asked
        // for names.
        const std::vector<std::string> names = PortNames(lister);
        std::lock_guard<std::mutex> lock(outLock_);
        if (!outName_.empty() && std::find(names.begin(), names.end(), outName_) == names.end()) {
            out_->closePort();
            notice = "MIDI output \"" + outWanted_ + "\" (" + outName_ +
                     ") went away; it is taken again when it comes back";
            std::lock_guard<std::mutex> noticeLock(noticeLock_);
            // Writers of outName_ hold both locks here, so Send can read it under outLock_ and
            // Describe under noticeLock_. If closePort throws, the name stays and the next round
            // tries again.
            outName_.clear();
        } else if (outName_.empty()) {
            std::string unused;
            const int port = FindPort(names, outWanted_, "--midi-out", &unused);
            // Still away, or the name now fits several ports: nothing is reported, and the next
            // round looks again.
            if (port < 0) return;
            out_->openPort(static_cast<unsigned>(port), kOutputPortName);
            {
                std::lock_guard<std::mutex> noticeLock(noticeLock_);
                outName_ = names[static_cast<size_t>(port)];
            }
            outReturned_ = true;
            notice = "MIDI output \"" + outWanted_ + "\" (" + outName_ + ") is back";
        }
    } catch (const RtMidiError& e) {
        notice = "MIDI output \"" + outWanted_ + "\": " + e.getMessage();
    }
    if (!notice.empty()) Notice(notice);
}

// Once a second: the ports' names, for inputs that went away and came back. RtMidi tells of
// neither.
void MidiPorts::Watch() {
    std::string chosen;
    std::string error;
    std::unique_ptr<RtMidiIn> lister;
    std::unique_ptr<RtMidiOut> outLister;
    try {
        // Clients of the watcher's own, used for listing. The API found goes to a local string, so
        // api_ is not written from this thread. If one cannot be made, the thread ends and ports
        // are not watched.
        lister = MakeClient<RtMidiIn>(api_, &chosen, &error);
        if (out_ != nullptr) outLister = MakeClient<RtMidiOut>(api_, &chosen, &error);
    } catch (const RtMidiError&) {
    }
    if (lister == nullptr || (out_ != nullptr && outLister == nullptr)) return;
    std::unique_lock<std::mutex> lock(watchLock_);
    // Returns true, ending the loop, as soon as stopping_ is set, and false after a full period,
    // which starts a round.
    while (!watchWake_.wait_for(lock, kWatchPeriod, [this] { return stopping_; })) {
        std::vector<std::string> names;
        try {
            names = PortNames(*lister);
        } catch (const RtMidiError&) {
            // A failed listing says nothing about which ports are gone, so this round closes none.
            continue;
        }
        if (outLister != nullptr) WatchOutput(*outLister);
        for (const auto& input : inputs_) {
            if (input->name == kVirtualPort) continue;
            std::string notice;
            try {
                // This thread alone changes opened once Open is done, so it reads it without
                // noticeLock_ and locks just to write.
                if (!input->opened.empty() &&
                    std::find(names.begin(), names.end(), input->opened) == names.end()) {
                    input->client->closePort();
                    notice = "MIDI input \"" + input->name + "\" (" + input->opened +
                             ") went away; it is taken again when it comes back";
                    std::lock_guard<std::mutex> noticeLock(noticeLock_);
                    input->opened.clear();
                } else if (input->opened.empty()) {
                    std::string unused;
                    const int port = FindPort(names, input->name, "--midi", &unused);
                    if (port < 0) continue;
                    // If this throws, opened stays empty: the notice gives the reason and the next
                    // round tries again.
                    input->client->openPort(static_cast<unsigned>(port), kInputPortName);
                    {
                        std::lock_guard<std::mutex> noticeLock(noticeLock_);
                        input->opened = names[static_cast<size_t>(port)];
                    }
                    notice = "MIDI input \"" + input->name + "\" (" + input->opened + ") is back";
                }
            } catch (const RtMidiError& e) {
                notice = "MIDI input \"" + input->name + "\": " + e.getMessage();
            }
            if (!notice.empty()) Notice(notice);
        }
    }
}

}  // namespace ebs
