// GetPositionInfo round trips against two renderers, measured from the caller's network namespace
// (run it in the controller namespace: bench/renderer/run_bench.sh does). Each renderer is found by
// SSDP from its UDN; both get the same load in the same run: warm-up, then `--sequential` calls one
// after another, then `--clients` concurrent clients making `--per-client` calls each; `--rounds`
// repeats both phases and pools the samples. Every call
// opens a new connection and sends a User-Agent, as most controllers do (`--user-agent ""` sends
// none: GUPnP then looks the sender's address up in the neighbour table on every control request,
// which costs ours a few syscalls per call that the peer does not make). A round trip runs from
// connecting to the last byte of the response; checking the answer is not counted. Prints p50 and
// p99 per renderer and phase, and the ratio ours/peer. Sequential calls alternate between the
// renderers; the concurrent phases run one renderer after the other. `--burst N` adds a phase in
// which N clients, released together, each make one call (a crowd of controllers polling at the
// same moment: the accept queue decides its slowest call).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/upnp_control_point.h"

namespace {

using test_support::Millis;
using Clock = std::chrono::steady_clock;

constexpr char kAVT[] = "urn:schemas-upnp-org:service:AVTransport:1";

struct Target {
  std::string name;
  std::string udn;
  std::string control;
};

struct Stats {
  double p50 = 0;
  double p99 = 0;
  size_t failures = 0;
  size_t count = 0;
  double max = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(index, v.size() - 1)];
}

// What every call sends besides the envelope. Controllers send a User-Agent; `--user-agent ""`
// leaves it out.
test_support::Pairs gHeaders;

// One GetPositionInfo; its round trip in microseconds, or nullopt on failure. The round trip runs
// from connecting to the last byte of the response; checking the answer comes after.
std::optional<double> OneCall(const std::string& control) {
  static const std::string envelope =
      test_support::SoapEnvelope(kAVT, "GetPositionInfo", {{"InstanceID", "0"}});
  Clock::time_point start = Clock::now();
  test_support::HttpResponse response =
      test_support::HttpRequest(control, "POST", gHeaders, envelope, Millis(5000));
  double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  test_support::SoapResult r = test_support::ParseSoapResponse(response, "GetPositionInfo");
  if (!r.error.empty() || r.errorCode != 0 || !r.Has("RelTime")) {
    return std::nullopt;
  }
  return us;
}

struct Samples {
  std::vector<double> us;
  size_t failures = 0;

  void Add(std::optional<double> sample) {
    if (sample) {
      us.push_back(*sample);
    } else {
      ++failures;
    }
  }
  void Append(const Samples& other) {
    us.insert(us.end(), other.us.begin(), other.us.end());
    failures += other.failures;
  }
  Stats Summarize() const {
    return {Percentile(us, 0.50), Percentile(us, 0.99), failures, us.size(),
            us.empty() ? 0.0 : *std::max_element(us.begin(), us.end())};
  }
};

// Calls alternate between the two renderers, so that load from elsewhere on the machine falls on
// both alike.
void Sequential(const Target& a, const Target& b, int calls, Samples& sa, Samples& sb) {
  for (int i = 0; i < calls; ++i) {
    sa.Add(OneCall(a.control));
    sb.Add(OneCall(b.control));
  }
}

// Joins the client threads and pools what each one measured.
Samples JoinAndPool(std::vector<std::thread>& threads, const std::vector<Samples>& perThread) {
  for (std::thread& thread : threads) {
    thread.join();
  }
  Samples all;
  for (const Samples& s : perThread) {
    all.Append(s);
  }
  return all;
}

Samples Concurrent(const Target& t, int clients, int perClient) {
  std::vector<Samples> perThread(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (size_t c = 0; c < perThread.size(); ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < perClient; ++i) {
        perThread[c].Add(OneCall(t.control));
      }
    });
  }
  return JoinAndPool(threads, perThread);
}

// `clients` threads connect at the same moment, one call each.
Samples Burst(const Target& t, int clients) {
  std::vector<Samples> perThread(static_cast<size_t>(clients));
  std::latch start(clients + 1);
  std::vector<std::thread> threads;
  for (size_t c = 0; c < perThread.size(); ++c) {
    threads.emplace_back([&, c] {
      start.arrive_and_wait();
      perThread[c].Add(OneCall(t.control));
    });
  }
  start.arrive_and_wait();
  return JoinAndPool(threads, perThread);
}

bool Resolve(const std::string& localAddress, Target& t) {
  std::string location;
  for (int attempt = 0; attempt < 5 && location.empty(); ++attempt) {
    for (const auto& reply : test_support::SsdpSearch(localAddress, t.udn, "1", Millis(1500))) {
      location = reply.Header("location");
    }
  }
  if (location.empty()) {
    std::fprintf(stderr, "renderer_bench: %s (%s) not found by SSDP\n", t.name.c_str(),
                 t.udn.c_str());
    return false;
  }
  test_support::HttpResponse description = test_support::HttpRequest(location, "GET");
  std::optional<test_support::XmlElement> root = test_support::ParseXml(description.body);
  const test_support::XmlElement* device = root ? root->Child("device") : nullptr;
  const test_support::XmlElement* list = device ? device->Child("serviceList") : nullptr;
  for (const test_support::XmlElement* s :
       list ? list->Children("service") : std::vector<const test_support::XmlElement*>{}) {
    if (s->ChildText("serviceType") == kAVT) {
      t.control = test_support::ResolveUrl(location, s->ChildText("controlURL"));
    }
  }
  if (t.control.empty()) {
    std::fprintf(stderr, "renderer_bench: no AVTransport control URL at %s\n", location.c_str());
    return false;
  }
  std::printf("%-5s %s  %s\n", t.name.c_str(), t.udn.c_str(), t.control.c_str());
  return true;
}

void Print(const char* phase, const Stats& ours, const Stats& peer) {
  auto ms = [](double us) { return us / 1000.0; };
  std::printf("%-22s ours p50 %7.3f ms  p99 %7.3f ms  (%zu ok, %zu failed)\n", phase, ms(ours.p50),
              ms(ours.p99), ours.count, ours.failures);
  std::printf("%-22s peer p50 %7.3f ms  p99 %7.3f ms  (%zu ok, %zu failed)\n", phase, ms(peer.p50),
              ms(peer.p99), peer.count, peer.failures);
  std::printf("%-22s slowest: ours %.3f ms, peer %.3f ms\n", phase, ms(ours.max), ms(peer.max));
  std::printf("%-22s ratio ours/peer: p50 %.2f  p99 %.2f\n", phase,
              peer.p50 > 0 ? ours.p50 / peer.p50 : 0.0, peer.p99 > 0 ? ours.p99 / peer.p99 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string local;
  Target ours{"ours", "", ""};
  Target peer{"peer", "", ""};
  int sequential = 200;
  int clients = 4;
  int perClient = 50;
  int rounds = 3;
  int burst = 0;
  std::string userAgent = "Linux/6.1 UPnP/1.0 ZemorRendererBench/1.0";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--local") {
      local = value;
    } else if (flag == "--ours") {
      ours.udn = value;
    } else if (flag == "--peer") {
      peer.udn = value;
    } else if (flag == "--sequential") {
      sequential = std::clamp(std::atoi(value.c_str()), 1, 10000);
    } else if (flag == "--clients") {
      clients = std::clamp(std::atoi(value.c_str()), 1, 64);
    } else if (flag == "--rounds") {
      rounds = std::clamp(std::atoi(value.c_str()), 1, 20);
    } else if (flag == "--per-client") {
      perClient = std::clamp(std::atoi(value.c_str()), 1, 10000);
    } else if (flag == "--burst") {
      burst = std::clamp(std::atoi(value.c_str()), 0, 1000);
    } else if (flag == "--user-agent") {
      userAgent = value;
    }
  }
  gHeaders = {{"Content-Type", "text/xml; charset=\"utf-8\""},
              {"SOAPAction", std::string("\"") + kAVT + "#GetPositionInfo\""}};
  if (!userAgent.empty()) {
    gHeaders.emplace_back("User-Agent", userAgent);
  }
  if (local.empty() || ours.udn.empty() || peer.udn.empty()) {
    std::fprintf(stderr,
                 "Usage: renderer_bench --local ADDR --ours UDN --peer UDN [--sequential N] "
                 "[--clients N] [--per-client N] [--rounds N] [--burst N] [--user-agent TEXT]\n");
    return 2;
  }
  if (!Resolve(local, ours) || !Resolve(local, peer)) {
    return 1;
  }
  // Warm-up: connections, caches, lazily built state.
  Samples discard[2];
  Sequential(ours, peer, 20, discard[0], discard[1]);

  // Rounds repeat both phases and pool their samples, which steadies the p99 on a busy machine;
  // the concurrent phase alternates which renderer goes first.
  Samples oursSeqSamples, peerSeqSamples, oursConSamples, peerConSamples, oursBurst, peerBurst;
  for (int round = 0; round < rounds; ++round) {
    Sequential(ours, peer, sequential, oursSeqSamples, peerSeqSamples);
    if (round % 2 == 0) {
      oursConSamples.Append(Concurrent(ours, clients, perClient));
      peerConSamples.Append(Concurrent(peer, clients, perClient));
    } else {
      peerConSamples.Append(Concurrent(peer, clients, perClient));
      oursConSamples.Append(Concurrent(ours, clients, perClient));
    }
    if (burst > 0) {
      oursBurst.Append(Burst(ours, burst));
      peerBurst.Append(Burst(peer, burst));
    }
  }
  Stats oursSeq = oursSeqSamples.Summarize();
  Stats peerSeq = peerSeqSamples.Summarize();
  Stats oursCon = oursConSamples.Summarize();
  Stats peerCon = peerConSamples.Summarize();

  std::printf("\nGetPositionInfo round trip, new connection per call, %d round(s) pooled, %s\n",
              rounds,
              userAgent.empty() ? "no User-Agent" : ("User-Agent \"" + userAgent + "\"").c_str());
  Print(("sequential x" + std::to_string(sequential)).c_str(), oursSeq, peerSeq);
  Print(("concurrent " + std::to_string(clients) + "x" + std::to_string(perClient)).c_str(),
        oursCon, peerCon);
  bool failed = oursSeq.failures + peerSeq.failures + oursCon.failures + peerCon.failures > 0;
  if (burst > 0) {
    Stats oursB = oursBurst.Summarize();
    Stats peerB = peerBurst.Summarize();
    Print(("burst " + std::to_string(burst)).c_str(), oursB, peerB);
    failed = failed || oursB.failures + peerB.failures > 0;
  }
  return failed ? 1 : 0;
}
