// What ebs-live does with MIDI, between its frames: the ports' messages applied through the
// bindings as the panel's actions, learning, the mapping file kept on every change, the
// controller's lights sent back, and a status line for the panel and the log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "live_options.h"
#include "midi_map.h"
#include "midi_ports.h"
#include "panel.h"

namespace ebs {

class MidiControl {
  public:
    // Nothing to do without --midi or --midi-out.
    static bool Wanted(const LiveOptions& options);
    // The mapping file's path: --midi-map, or beside the values file.
    static std::string MapPath(const LiveOptions& options, const std::string& valuesPath);

    // Reads the mapping (a file not there yet is made at the first binding), then opens the
    // ports. False with a message for a mapping that cannot be read or a port not found.
    bool Open(const LiveOptions& options, const std::string& mapPath, std::function<void()> wake,
              std::string* error);
    void Close() { ports_.Close(); }
    bool IsOpen() const { return ports_.IsOpen(); }

    // The messages that came since the last frame, as the panel's actions; lines for the
    // terminal go to *lines (each message with --log, the ports' news always).
    PanelActions Take(const MidiContext& context, int frame, bool log,
                      std::vector<std::string>* lines);
    // Learning armed from the panel or OSC; an unknown name is said in *said.
    void Learn(const std::vector<ParameterInfo>& table, const std::string& name, std::string* said);
    void Unlearn(const std::vector<ParameterInfo>& table, const std::string& name,
                 std::string* said);
    // Sends each bound control's state where it changed.
    void Feedback(const MidiContext& context);
    std::string Describe() const;

  private:
    void Save(std::vector<std::string>* lines);

    MidiPorts ports_;
    MidiMap map_;
    std::string mapPath_;
    std::vector<MidiEntry> taken_;
    std::vector<MidiOut> out_;
    std::string last_;  // the last message and what it drove
    std::string saveError_;
};

}  // namespace ebs
