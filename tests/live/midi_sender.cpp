// The tests' MIDI controller: JACK clients (through RtMidi) NAME with an output port "out" that
// sends what the commands ask, and NAME-lights with an input port "in" that prints what comes
// back, one line per message. Usage: midi_sender NAME COMMANDS (a file or FIFO, one a line):
//   cc CH NUM VAL | note CH NUM VEL | off CH NUM | pc CH NUM | bend CH VAL   (channels from 1)
//   sysex BYTES        a system exclusive of that many bytes, F0 and F7 counted
//   flood COUNT RATE CH NUM   COUNT CCs at RATE a second, values stepping 0..127
//   idle MS            nothing for that long, to compare a run with a flood
// "sent" follows each command; "got B1 B2 B3" each message received; "ready" once both ports
// are open.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <RtMidi.h>

namespace {

constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kNoteOff = 0x80;
constexpr unsigned char kControl = 0xB0;
constexpr unsigned char kProgram = 0xC0;
constexpr unsigned char kBend = 0xE0;
constexpr int kFloodSlices = 100;  // a second's flood is sent in this many bursts

void Print(double, std::vector<unsigned char>* message, void*) {
    std::string line = "got";
    char byte[8];
    for (unsigned char b : *message) {
        std::snprintf(byte, sizeof byte, " %02X", b);
        line += byte;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

unsigned char Status(unsigned char kind, int channel) {
    return static_cast<unsigned char>(kind | ((channel - 1) & 0x0F));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: midi_sender NAME COMMANDS\n");
        return 2;
    }
    const std::string name = argv[1];
    try {
        RtMidiOut out(RtMidi::UNIX_JACK, name);
        out.openVirtualPort("out");
        RtMidiIn in(RtMidi::UNIX_JACK, name + "-lights");
        in.setCallback(Print, nullptr);
        in.openVirtualPort("in");
        std::printf("ready\n");
        std::fflush(stdout);
        std::ifstream commands(argv[2]);
        for (std::string line; std::getline(commands, line);) {
            std::istringstream words(line);
            std::string command;
            int a = 0, b = 0, c = 0, d = 0;
            words >> command >> a >> b >> c >> d;
            std::vector<unsigned char> m;
            if (command == "cc") m = {Status(kControl, a), (unsigned char)b, (unsigned char)c};
            if (command == "note") m = {Status(kNoteOn, a), (unsigned char)b, (unsigned char)c};
            if (command == "off") m = {Status(kNoteOff, a), (unsigned char)b, 0};
            if (command == "pc") m = {Status(kProgram, a), (unsigned char)b};
            if (command == "bend")
                m = {Status(kBend, a), (unsigned char)(b & 0x7F), (unsigned char)(b >> 7)};
            if (command == "sysex") {
                m.assign(static_cast<size_t>(a), 0x11);
                m.front() = 0xF0;
                m.back() = 0xF7;
            }
            if (command == "idle") {  // as long as a flood, without one
                std::this_thread::sleep_for(std::chrono::milliseconds(a));
            } else if (command == "flood") {
                const auto slice = std::chrono::microseconds(1000000 / kFloodSlices);
                auto next = std::chrono::steady_clock::now();
                for (int sent = 0; sent < a;) {
                    for (int i = 0; i < b / kFloodSlices && sent < a; ++i, ++sent) {
                        const unsigned char cc[3] = {Status(kControl, c), (unsigned char)d,
                                                     (unsigned char)(sent % 128)};
                        out.sendMessage(cc, sizeof cc);
                    }
                    next += slice;
                    std::this_thread::sleep_until(next);
                }
            } else if (!m.empty()) {
                try {
                    out.sendMessage(&m);
                } catch (const RtMidiError& e) {
                    std::printf("refused %s\n", e.getMessage().c_str());
                }
            }
            std::printf("sent\n");
            std::fflush(stdout);
        }
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "midi_sender: %s\n", e.getMessage().c_str());
        return 1;
    }
    return 0;
}
