// Fuzzing of ebs-live's OSC door: each input is one datagram from an address on the network,
// parsed and applied as ebs-live takes it (host/ebs_live/osc_control.h) to the plug-in's
// parameters as a host sees them, the changes it asks for echoed back. No window, no socket.
//
// Rules, each an abort when broken so libFuzzer keeps the input: what goes back is within the
// sender's reply budget (4 x the datagram plus the allowance) and each reply is an OSC message;
// every log line is a bounded, printable line (fuzz_check.h); every text a value takes is UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "app/outside_text.h"
#include "expected_parameters.h"
#include "fuzz_check.h"
#include "osc_control.h"

namespace {

std::vector<ebs::ParameterInfo> Table() {
    std::vector<ebs::ParameterInfo> table;
    for (uint32_t i = 0; i < expected::kParameterCount; ++i) {
        const expected::Parameter& p = expected::kParameters[i];
        ebs::ParameterInfo info;
        info.index = i;
        info.name = p.name;
        info.type = p.type;
        info.defaultValue = p.defaultValue;
        info.min = p.min;
        info.max = p.max;
        if (p.type == expected::kTypeOption) {
            for (uint32_t e = 0; e < expected::kAlertStyleElementCount; ++e)
                info.elements.push_back({expected::kStyles[e].name, static_cast<float>(e)});
        }
        table.push_back(info);
    }
    return table;
}

void Require(bool rule, const char* what) {
    if (rule) return;
    std::fprintf(stderr, "osc_fuzzer: broken rule: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<ebs::ParameterInfo> table = Table();
    std::vector<ebs::ParameterSetting> values;
    for (const ebs::ParameterInfo& info : table)
        values.push_back(ebs::DefaultSetting(info));
    double now = 1000.0;
    ebs::OscControl control([&] { return now; });
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(9000);
    inet_pton(AF_INET, "192.0.2.9", &from.sin_addr);

    std::vector<char> datagram(data, data + size);
    ebs::PanelActions actions;
    std::vector<std::string> log;
    control.Handle(datagram.data(), datagram.size(), from, table, values, false, &actions, &log);
    for (const ebs::ParameterSetting& change : actions.changes) {
        Require(change.index < values.size(), "a change names a parameter of the table");
        Require(!change.isText || ebs::IsValidUtf8(change.text), "a text taken is UTF-8");
        values[change.index] = change;
    }
    control.Echo(table, values, &log);
    now += 2.0;
    control.Report(&log);

    size_t sent = 0;
    for (ebs::OscReply& reply : control.TakeReplies()) {
        sent += reply.bytes.size();
        int result = 0;
        lo_message m = lo_message_deserialise(reply.bytes.data(), reply.bytes.size(), &result);
        Require(m != nullptr, "a reply is an OSC message");
        lo_message_free(m);
    }
    Require(sent <= ebs::kReplyFactor * size + ebs::kReplyAllowance, "replies within the budget");
    for (const std::string& line : log)
        fuzz::CheckMessage("OscControl", line);
    return 0;
}
