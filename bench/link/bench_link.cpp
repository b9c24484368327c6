// Link benchmarks, each figure a ratio against a baseline measured in the
// same run (repetitions interleaved at random, medians compared):
//   forward/sendto: forwardInput of one character event against a bare
//     sendto of a 172-byte buffer, on the very socket the client sends with;
//   reply apply: applyReply of one reply against the 100 ns budget.
//
// The socket is opened with the net seam's own steps but bound to
// 127.0.0.1 on an ephemeral port (netBind(127.0.0.1, 0)) instead of
// openEndpoint's 0.0.0.0:5100, and the "phone" is a plain socket on another
// ephemeral 127.0.0.1 port: nothing here touches port 5100 or broadcasts.
// bench/run also runs this in a network namespace of its own when it can.
// The sink is never drained: once its buffer is full the kernel drops what
// arrives, for both benchmarks alike.
#include "core/client_state.h"
#include "link/forwarding.h"
#include "link/frame.h"
#include "link/receiver.h"
#include "link/source_check.h"
#include "platform/net/net.h"
#include "platform/net/posix/posix_net.h"
#include "platform/window/window.h"
#include "tests/lib/phone_replies.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The bench never shows a box; this stands in for the window layer.
int messageBox(WindowHandle, const char*, const char*, unsigned) { return IDOK; }

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;
sockaddr_in sinkAddress{};

bool setUp() {
    const int sink = ::socket(AF_INET, SOCK_DGRAM, 0);
    sinkAddress.sin_family = AF_INET;
    sinkAddress.sin_addr.s_addr = htonl(Loopback);
    if (sink < 0 || ::bind(sink, reinterpret_cast<sockaddr*>(&sinkAddress), sizeof sinkAddress) != 0) return false;
    socklen_t size = sizeof sinkAddress;
    ::getsockname(sink, reinterpret_cast<sockaddr*>(&sinkAddress), &size);
    if (!netStartup() || !netCreateSocket() || !netBind(Loopback, 0)) return false;
    // ConnectAccepted then rebuilds the display line, as in a real run.
    setTextField(clientState().config.searchMethod, SearchMethodCapacity, "1", 1);
    setTextField(clientState().config.e164, E164Capacity, "4930123456789", 13);
    LinkState& l = clientState().link;
    l.phoneAddress = Loopback;
    pinRouteTo(Loopback);  // loopback, index 1
    l.sharingPort = ntohs(sinkAddress.sin_port);
    return true;
}

void BareSendto(benchmark::State& state) {
    const int fd = posixNetSocket();
    std::uint8_t frame[FrameSize] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ::sendto(fd, frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&sinkAddress), sizeof sinkAddress));
    }
}

void ForwardInput(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(forwardInput(CharacterEvent, 'x', 0));
}

void applyLoop(benchmark::State& state, const std::vector<std::uint8_t>& datagram) {
    for (auto _ : state) {
        applyReply(datagram.data(), datagram.size(), {Loopback, 1});
        benchmark::ClobberMemory();
    }
}

// It names the sink's own port: a reply that moved sharingPort elsewhere
// would send the next forwardInput to a closed port (and time ICMP instead).
void ApplyServiceStarted(benchmark::State& state) {
    const std::uint16_t port = clientState().link.sharingPort;
    applyLoop(state,
              reply(Family::Control, ServiceStarted, {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)}));
}

void ApplyLoginChallenge(benchmark::State& state) {
    std::vector<std::uint8_t> text(33, 'c');
    text[32] = 0;
    applyLoop(state, reply(Family::Sharing, LoginChallenge, text));
}

void ApplyConnectAccepted(benchmark::State& state) {
    applyLoop(state, reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 240, 64, "Brevant Desk Phone 1")));
}

BENCHMARK(BareSendto)->Unit(benchmark::kNanosecond);
BENCHMARK(ForwardInput)->Unit(benchmark::kNanosecond);
BENCHMARK(ApplyServiceStarted)->Unit(benchmark::kNanosecond);
BENCHMARK(ApplyLoginChallenge)->Unit(benchmark::kNanosecond);
BENCHMARK(ApplyConnectAccepted)->Unit(benchmark::kNanosecond);

// Keeps each repetition's time per iteration, by benchmark.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // no colours: bench/run keeps the text
    std::map<std::string, std::vector<double>> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) {
        std::vector<double> v = times[name];
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults, before the caller's own flags (which win).
    std::vector<char*> args = {argv[0]};
    std::string reps = "--benchmark_repetitions=15", interleave = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=false", minTime = "--benchmark_min_time=0.05";
    args.insert(args.end(), {reps.data(), interleave.data(), aggregates.data(), minTime.data()});
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (!setUp()) {
        std::fprintf(stderr, "bench_link: cannot open the loopback sockets\n");
        return 1;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const double sendto = collector.median("BareSendto"), forward = collector.median("ForwardInput");
    const double apply = std::max({collector.median("ApplyServiceStarted"), collector.median("ApplyLoginChallenge"),
                                   collector.median("ApplyConnectAccepted")});
    std::printf("FIGURE bare sendto: %.0f ns\n", sendto);
    std::printf("FIGURE forwardInput: %.0f ns\n", forward);
    std::printf("FIGURE reply apply (slowest of ServiceStarted, LoginChallenge, ConnectAccepted): %.1f ns\n", apply);
    std::printf("FIGURE reply/100ns ratio: %.2f\n", apply / 100.0);
    std::printf("FIGURE forward/sendto ratio: %.2f\n", sendto > 0 ? forward / sendto : 0.0);
    benchmark::Shutdown();
    return 0;
}
