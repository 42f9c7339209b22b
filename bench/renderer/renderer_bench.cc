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
// renderers; the concurrent phases run one renderer after the other. `--burst N[,N...]` adds a
// phase per size in which N clients, released together, each make one call (a crowd of
// controllers polling at the same moment: the accept queue and the server's per-request work
// decide its slowest call; every size is run in every round).
// `--slow-clients N` then adds, for each renderer in turn: N connections that send part of a
// request (half stop inside the request line, half inside the headers) and then nothing,
// `--sequential` ordinary calls while they stay open (at most 30 s; the rest count as failed), and
// the renderer's descriptors (/proc/<pid>/fd, with `--ours-pid`/`--peer-pid`) before, with them,
// and after they closed (waited for up to 5 s). After the slow clients, the first burst size runs
// again (`burst N after`, every round), compared with the same burst before (after/before).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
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

// Descriptors the process `pid` holds (/proc/<pid>/fd), -1 when unknown.
int OpenDescriptors(int pid) {
  if (pid <= 0) {
    return -1;
  }
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
}

// Polls `done` every 10 ms for at most `limit`; the final answer.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

struct SlowClientsPhase {
  Samples calls;
  size_t held = 0;  // Slow connections that were open during the calls.
  int fdsBefore = -1;
  int fdsWith = -1;
  int fdsAfter = -1;
};

// Opens `slowClients` connections that send part of a request and then nothing (half stop inside
// the request line, half inside the headers), makes `calls` ordinary calls one after another
// while they stay open (for at most 30 s), then closes them and waits (at most 5 s) for the
// renderer's descriptors to come back to what they were before.
SlowClientsPhase WithSlowClients(const Target& t, int pid, int slowClients, int calls) {
  SlowClientsPhase phase;
  std::optional<test_support::Url> url = test_support::ParseUrl(t.control);
  if (!url) {
    return phase;
  }
  const std::string requestLine = "POST " + url->path + " HTTP/1.1\r\n";
  const std::string headers = requestLine + "Host: " + url->host + ":" + std::to_string(url->port) +
                              "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" +
                              kAVT + "#GetPosition";
  phase.fdsBefore = OpenDescriptors(pid);
  {
    std::vector<std::unique_ptr<test_support::StalledRequest>> slow;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < slowClients && Clock::now() < deadline; ++i) {
      const std::string prefix = i % 2 == 0 ? requestLine.substr(0, 12) : headers;
      auto client = std::make_unique<test_support::StalledRequest>(*url, prefix, Millis(2000));
      if (client->ok()) {
        slow.push_back(std::move(client));
      }
    }
    phase.held = slow.size();
    // Until the renderer has accepted them all (the kernel completes connections it has not).
    PollUntil(
        [&] { return OpenDescriptors(pid) >= phase.fdsBefore + static_cast<int>(phase.held); },
        std::chrono::seconds(5));
    phase.fdsWith = OpenDescriptors(pid);
    // At most 30 s of calls: a renderer that the slow clients block would otherwise take 5 s
    // per call; the calls left out count as failed.
    const Clock::time_point callsEnd = Clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < calls; ++i) {
      if (Clock::now() < callsEnd) {
        phase.calls.Add(OneCall(t.control));
      } else {
        ++phase.calls.failures;
      }
    }
  }
  PollUntil([&] { return OpenDescriptors(pid) <= phase.fdsBefore; }, std::chrono::seconds(5));
  phase.fdsAfter = OpenDescriptors(pid);
  return phase;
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

// The burst sizes of `--burst`: a comma-separated list, each size 1-1000.
std::vector<int> ParseSizes(const std::string& text) {
  std::vector<int> sizes;
  size_t start = 0;
  while (start < text.size() && sizes.size() < 8) {
    size_t end = text.find(',', start);
    end = end == std::string::npos ? text.size() : end;
    const int size = std::atoi(text.substr(start, end - start).c_str());
    if (size > 0) {
      sizes.push_back(std::min(size, 1000));
    }
    start = end + 1;
  }
  return sizes;
}

void PrintDescriptors(const char* phase, const char* name, const SlowClientsPhase& p) {
  std::printf(
      "%-22s %s: %zu slow connections held; descriptors %d before, %d with them, %d after\n", phase,
      name, p.held, p.fdsBefore, p.fdsWith, p.fdsAfter);
}

void PrintAfterBefore(const char* phase,
                      const char* name,
                      const Stats& after,
                      const Stats& before) {
  std::printf("%-22s %s after/before: p50 %.2f  p99 %.2f  slowest %.2f\n", phase, name,
              before.p50 > 0 ? after.p50 / before.p50 : 0.0,
              before.p99 > 0 ? after.p99 / before.p99 : 0.0,
              before.max > 0 ? after.max / before.max : 0.0);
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
  std::vector<int> bursts;
  int slowClients = 0;
  int oursPid = 0;
  int peerPid = 0;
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
      bursts = ParseSizes(value);
    } else if (flag == "--slow-clients") {
      slowClients = std::clamp(std::atoi(value.c_str()), 0, 2000);
    } else if (flag == "--ours-pid") {
      oursPid = std::atoi(value.c_str());
    } else if (flag == "--peer-pid") {
      peerPid = std::atoi(value.c_str());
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
                 "[--clients N] [--per-client N] [--rounds N] [--burst N[,N...]] "
                 "[--slow-clients N] [--ours-pid PID] [--peer-pid PID] [--user-agent TEXT]\n");
    return 2;
  }
  if (!Resolve(local, ours) || !Resolve(local, peer)) {
    return 1;
  }
  // Warm-up: connections, caches, lazily built state.
  Samples discard[2];
  Sequential(ours, peer, 20, discard[0], discard[1]);

  // Rounds repeat the phases and pool their samples, which steadies the p99 on a busy machine;
  // the concurrent phase alternates which renderer goes first.
  Samples oursSeqSamples, peerSeqSamples, oursConSamples, peerConSamples;
  std::vector<Samples> oursBursts(bursts.size()), peerBursts(bursts.size());
  for (int round = 0; round < rounds; ++round) {
    Sequential(ours, peer, sequential, oursSeqSamples, peerSeqSamples);
    if (round % 2 == 0) {
      oursConSamples.Append(Concurrent(ours, clients, perClient));
      peerConSamples.Append(Concurrent(peer, clients, perClient));
    } else {
      peerConSamples.Append(Concurrent(peer, clients, perClient));
      oursConSamples.Append(Concurrent(ours, clients, perClient));
    }
    for (size_t b = 0; b < bursts.size(); ++b) {
      oursBursts[b].Append(Burst(ours, bursts[b]));
      peerBursts[b].Append(Burst(peer, bursts[b]));
    }
  }
  // Slow clients come after the bursts; then the first burst size again, to see that neither the
  // bursts nor the slow clients left anything behind that slows later calls.
  SlowClientsPhase oursSlow, peerSlow;
  Samples oursAfter, peerAfter;
  if (slowClients > 0) {
    oursSlow = WithSlowClients(ours, oursPid, slowClients, sequential);
    peerSlow = WithSlowClients(peer, peerPid, slowClients, sequential);
    for (int round = 0; round < rounds && !bursts.empty(); ++round) {
      oursAfter.Append(Burst(ours, bursts[0]));
      peerAfter.Append(Burst(peer, bursts[0]));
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
  for (size_t b = 0; b < bursts.size(); ++b) {
    Stats oursB = oursBursts[b].Summarize();
    Stats peerB = peerBursts[b].Summarize();
    Print(("burst " + std::to_string(bursts[b])).c_str(), oursB, peerB);
    failed = failed || oursB.failures + peerB.failures > 0;
  }
  if (slowClients > 0) {
    const std::string phase = "with " + std::to_string(slowClients) + " slow clients";
    Print(phase.c_str(), oursSlow.calls.Summarize(), peerSlow.calls.Summarize());
    PrintDescriptors(phase.c_str(), "ours", oursSlow);
    PrintDescriptors(phase.c_str(), "peer", peerSlow);
    failed = failed || oursSlow.calls.failures + peerSlow.calls.failures > 0;
    if (!bursts.empty()) {
      const std::string after = "burst " + std::to_string(bursts[0]) + " after";
      Stats oursA = oursAfter.Summarize();
      Stats peerA = peerAfter.Summarize();
      Print(after.c_str(), oursA, peerA);
      PrintAfterBefore(after.c_str(), "ours", oursA, oursBursts[0].Summarize());
      PrintAfterBefore(after.c_str(), "peer", peerA, peerBursts[0].Summarize());
      failed = failed || oursA.failures + peerA.failures > 0;
    }
  }
  return failed ? 1 : 0;
}
