/*
 * Tests the network-namespace harness: a pair of namespaces joined by veth ends, their addresses,
 * links and routes, the later add and remove calls, teardown, and refusal when not run as root.
 * NsUdpListener and SendFrom do their socket work on a thread that enters a namespace first, so
 * the test thread's namespace stays as it is, except inside a ScopedNetns. The listener thread and
 * the test thread share a state, an error and a queue of received datagrams, all guarded by one
 * mutex and signalled through one condition variable. SendUntilReceived repeats sends until the
 * listener's queue holds the payload, because a fresh link may drop the first datagrams.
 */
#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/netns.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace test_support {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// kSsdpGroup and kSsdpPort are used by the multicast case. kUnicastPort is used by the listener
// that takes datagrams addressed to the renderer's own addresses.
constexpr char kSsdpGroup[] = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
constexpr uint16_t kUnicastPort = 5000;

// Owns one descriptor and closes it on destruction when it is non-negative. Copying is deleted so
// that two owners can never close the same number.
class Fd {
 public:
  // The default of -1 means empty. A failed socket() also stores -1, which the destructor then
  // leaves alone.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Callers pass only literal dotted addresses. The return value of inet_pton is not checked.
in_addr Ipv4(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a;
}

// htons puts the port in network byte order. For example, 1900 (0x076C) is sent as the bytes 0x07
// then 0x6C.
sockaddr_in Endpoint(const char* ip, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = Ipv4(ip);
  return sa;
}

// IPv4 addresses ("ip/prefix" per interface name) visible to the calling thread's namespace.
std::vector<std::string> Ipv4AddressesHere() {
  std::vector<std::string> result;
  ifaddrs* list = nullptr;
  // If getifaddrs fails, the result is an empty list, so any Contains check on it is false.
  if (getifaddrs(&list) != 0) {
    return result;
  }
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // Skips entries that have no address and entries of other families, such as IPv6 or link-layer
    // entries.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof(text));
    result.push_back(std::string(i->ifa_name) + " " + text);
  }
  // The list is freed only after every name and address has been copied into a std::string.
  freeifaddrs(list);
  return result;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

struct Datagram {
  std::string payload;
  std::string source;
  std::string destination;  // from IP_PKTINFO
};

// A UDP receiver on its own thread inside a namespace, bound to INADDR_ANY:port, optionally
// joined to a multicast group on the interface that has `groupIf`.
class NsUdpListener {
 public:
  // The thread starts in the initializer list. The constructor then waits up to 10 s for Run to
  // leave kStarting. If that wait times out, the state stays kStarting, Ready() returns false and
  // Error() is empty.
  NsUdpListener(std::string ns, uint16_t port, const char* group, const char* groupIf)
      : thread_(
            [this, ns = std::move(ns), port, group, groupIf] { Run(ns, port, group, groupIf); }) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, seconds(10), [this] { return state_ != State::kStarting; });
  }
  // Run checks stop_ at least every 50 ms because of its poll timeout, so join returns soon after.
  // If Run failed early and already returned, join returns at once.
  ~NsUdpListener() {
    stop_ = true;
    thread_.join();
  }

  bool Ready() {
    std::scoped_lock lock(lock_);
    return state_ == State::kReady;
  }
  std::string Error() {
    std::scoped_lock lock(lock_);
    return error_;
  }

  // The predicate scans the whole queue on each wakeup. Datagrams are never removed, so a payload
  // that arrived during an earlier wait still counts. The result is a copy of the first match, or
  // nullopt once the timeout passes.
  std::optional<Datagram> WaitFor(const std::string& payload, milliseconds timeout) {
    std::unique_lock lock(lock_);
    std::optional<Datagram> found;
    changed_.wait_for(lock, timeout, [&] {
      for (const Datagram& d : received_) {
        if (d.payload == payload) {
          found = d;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  enum class State { kStarting, kReady, kFailed };

  // Reads errno, so it must be called straight after the failing call. That call is bind or
  // setsockopt.
  void Fail(const std::string& what) {
    std::scoped_lock lock(lock_);
    error_ = what + ": " + strerror(errno);
    state_ = State::kFailed;
    changed_.notify_all();
  }

  void Run(const std::string& ns, uint16_t port, const char* group, const char* groupIf) {
    std::string error;
    // A namespace failure is reported through EnterNetns's own message instead of Fail, because
    // errno need not describe it.
    if (!EnterNetns(ns, &error)) {
      std::scoped_lock lock(lock_);
      error_ = error;
      state_ = State::kFailed;
      changed_.notify_all();
      return;
    }
    Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    // SO_REUSEADDR lets another socket that also sets it bind the same UDP port.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // IP_PKTINFO makes the kernel attach each datagram's destination address as a control message.
    // The loop below reads it into Datagram::destination.
    setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof(one));
    // The wildcard bind receives unicast sent to any local address, including addresses added
    // after the bind, as well as traffic for a joined group.
    sockaddr_in any = Endpoint("0.0.0.0", port);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
      return Fail("bind");
    }
    // A null group means unicast only. Otherwise the group is joined on the interface that owns
    // the address groupIf.
    if (group != nullptr) {
      ip_mreq mreq{};
      mreq.imr_multiaddr = Ipv4(group);
      mreq.imr_interface = Ipv4(groupIf);
      if (setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) != 0) {
        return Fail("IP_ADD_MEMBERSHIP");
      }
    }
    {
      // kReady is published only after the bind and the join, so a caller whose Ready() is true
      // has a socket that can already receive.
      std::scoped_lock lock(lock_);
      state_ = State::kReady;
      changed_.notify_all();
    }
    while (!stop_) {
      pollfd p{fd.get(), POLLIN, 0};
      // The 50 ms timeout is what lets the loop notice stop_. Timeouts and poll errors both just
      // go round again.
      if (poll(&p, 1, 50) <= 0) {
        continue;
      }
      // A datagram longer than 2048 bytes is cut to that length.
      char buffer[2048];
      char control[256];
      sockaddr_in from{};
      iovec iov{buffer, sizeof(buffer)};
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof(from);
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof(control);
      const ssize_t n = recvmsg(fd.get(), &msg, 0);
      if (n < 0) {
        continue;
      }
      Datagram d;
      d.payload.assign(buffer, static_cast<size_t>(n));
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
      d.source = text;
      // The destination comes from in_pktinfo.ipi_addr, the header destination. For a multicast
      // datagram that is the group address, not the interface address.
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info{};
          memcpy(&info, CMSG_DATA(c), sizeof(info));
          inet_ntop(AF_INET, &info.ipi_addr, text, sizeof(text));
          d.destination = text;
        }
      }
      // The lock is held only to append and notify, so WaitFor sees each datagram as soon as it is
      // queued.
      std::scoped_lock lock(lock_);
      received_.push_back(std::move(d));
      changed_.notify_all();
    }
  }

  // Atomic because the destructor writes it on the test thread while Run reads it without the
  // lock.
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  State state_ = State::kStarting;
  std::string error_;
  std::deque<Datagram> received_;
  // Last, so that everything above exists before the thread starts.
  std::thread thread_;
};

// Sends one datagram from a thread that enters `ns` first. `multicastIf` (an address of the
// sending namespace) picks the interface for multicast; without it the route decides.
std::string SendFrom(const std::string& ns,
                     const char* ip,
                     uint16_t port,
                     const std::string& payload,
                     const char* multicastIf = nullptr) {
  // The thread captures error by reference and fills it on failure. An empty string means the
  // namespace was entered and sendto succeeded.
  std::string error;
  std::thread sender([&] {
    if (!EnterNetns(ns, &error)) {
      return;
    }
    Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // IP_MULTICAST_IF takes a local address and sends multicast out of the interface that owns it.
    if (multicastIf != nullptr) {
      in_addr a = Ipv4(multicastIf);
      setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof(a));
    }
    // The TTL applies only to multicast. Unicast sends keep the default.
    const int ttl = 2;  // as SSDP does
    setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    sockaddr_in to = Endpoint(ip, port);
    if (sendto(fd.get(), payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof(to)) < 0) {
      error = std::string("sendto ") + ip + ": " + strerror(errno);
    }
  });
  // Joining before returning keeps the by-reference captures of error and the arguments valid for
  // the thread's whole life.
  sender.join();
  return error;
}

// Sends until the listener has the datagram (a fresh link may drop the first ones); bounded.
std::optional<Datagram> SendUntilReceived(NsUdpListener& listener,
                                          const std::string& ns,
                                          const char* ip,
                                          uint16_t port,
                                          const std::string& payload,
                                          const char* multicastIf = nullptr) {
  // Up to 25 attempts, each followed by a 200 ms wait, gives roughly 5 s before giving up. A
  // failed send is reported through EXPECT but does not stop the retries.
  for (int attempt = 0; attempt < 25; ++attempt) {
    const std::string error = SendFrom(ns, ip, port, payload, multicastIf);
    EXPECT_EQ(error, "");
    if (auto d = listener.WaitFor(payload, milliseconds(200))) {
      return d;
    }
  }
  return std::nullopt;
}

TEST(NetnsHarnessTest, CreatesAndRemovesItsNamespaces) {
  ZEMOR_SKIP_IF_NO_NETNS();
  NetnsPair net;
  ASSERT_TRUE(net.Up()) << net.Error();
  EXPECT_NE(net.RendererNs(), net.ControllerNs());
  // The renderer namespace's name embeds the pair's id.
  EXPECT_NE(net.RendererNs().find(net.id()), std::string::npos);
  for (const std::string& ns : {net.RendererNs(), net.ControllerNs()}) {
    EXPECT_TRUE(std::filesystem::exists("/run/netns/" + ns)) << ns;
  }

  // The expected device and address for each end, checked inside that end's namespace.
  const struct {
    bool renderer;
    const char* dev;
    const char* addr;
  } kSides[] = {
      {true, NetnsPair::kRendererDev, "192.0.2.1/24"},
      {false, NetnsPair::kControllerDev, "192.0.2.2/24"},
  };
  for (const auto& side : kSides) {
    SCOPED_TRACE(side.dev);
    auto run = [&](const std::vector<std::string>& argv) {
      RunResult r = side.renderer ? net.RunInRenderer(argv) : net.RunInController(argv);
      EXPECT_TRUE(r.Success()) << r.status.ToString() << r.err;
      return r.out;
    };
    const std::string addrs = run({"ip", "-4", "-o", "addr", "show"});
    // The four spaces match the separator that `ip -o` prints between the device name and the
    // family.
    EXPECT_NE(addrs.find(std::string(side.dev) + "    inet " + side.addr), std::string::npos)
        << addrs;
    EXPECT_NE(addrs.find("lo    inet 127.0.0.1/8"), std::string::npos) << addrs;
    const std::string link = run({"ip", "-o", "link", "show", "dev", side.dev});
    EXPECT_NE(link.find("MULTICAST"), std::string::npos) << link;
    EXPECT_NE(link.find(",UP"), std::string::npos) << link;
    const std::string routes = run({"ip", "-4", "route", "show"});
    EXPECT_NE(routes.find(std::string("239.0.0.0/8 dev ") + side.dev), std::string::npos) << routes;
    EXPECT_EQ(routes.find("default"), std::string::npos) << routes;
  }
  // The veth ends were made inside the namespaces, never in ours.
  EXPECT_EQ(if_nametoindex(NetnsPair::kRendererDev), 0u);
  EXPECT_EQ(if_nametoindex(NetnsPair::kControllerDev), 0u);

  // The same id cannot be brought up twice.
  RunResult again = RunCommand({"bash", NetnsScript().string(), "up", net.id()});
  EXPECT_EQ(again.status.code, 1) << again.err;
  EXPECT_NE(again.err.find("already exist"), std::string::npos) << again.err;

  // A process left running inside does not keep the namespace alive.
  Process leftover;
  ProcessOptions inRenderer;
  inRenderer.netns = net.RendererNs();
  // The sleep runs inside the renderer namespace. After Down it must end by SIGTERM within 10 s.
  ASSERT_TRUE(leftover.Start({"sleep", "60"}, inRenderer)) << leftover.Error();

  ASSERT_TRUE(net.Down()) << net.Error();
  for (const std::string& ns : {net.RendererNs(), net.ControllerNs()}) {
    EXPECT_FALSE(std::filesystem::exists("/run/netns/" + ns)) << ns;
  }
  auto status = leftover.Wait(seconds(10));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);

  // Down is idempotent.
  RunResult down = RunCommand({"bash", NetnsScript().string(), "down", net.id()});
  EXPECT_TRUE(down.Success()) << down.err;
}

TEST(NetnsHarnessTest, MulticastDatagramCrossesBetweenNamespaces) {
  ZEMOR_SKIP_IF_NO_NETNS();
  NetnsPair net;
  ASSERT_TRUE(net.Up()) << net.Error();

  const struct {
    const char* name;
    bool toRenderer;
    bool pickInterface;  // IP_MULTICAST_IF set; otherwise the 239.0.0.0/8 route decides
  } kCases[] = {
      {"controller to renderer, by route", true, false},
      {"controller to renderer, by IP_MULTICAST_IF", true, true},
      {"renderer to controller, by route", false, false},
  };
  // Each case builds its own listener on 1900 and destroys it at the end of the iteration, before
  // the next case binds.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string receiverNs = c.toRenderer ? net.RendererNs() : net.ControllerNs();
    const std::string senderNs = c.toRenderer ? net.ControllerNs() : net.RendererNs();
    const char* receiverAddr = c.toRenderer ? NetnsPair::kRendererAddr : NetnsPair::kControllerAddr;
    const char* senderAddr = c.toRenderer ? NetnsPair::kControllerAddr : NetnsPair::kRendererAddr;
    // The group is joined on the receiver's veth address.
    NsUdpListener listener(receiverNs, kSsdpPort, kSsdpGroup, receiverAddr);
    ASSERT_TRUE(listener.Ready()) << listener.Error();
    // The case name goes into ST, so each case's payload is unique and cannot match a datagram
    // left over from another case.
    const std::string payload = std::string(
                                    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                    "MAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ") +
                                c.name + "\r\n\r\n";
    auto d = SendUntilReceived(listener, senderNs, kSsdpGroup, kSsdpPort, payload,
                               c.pickInterface ? senderAddr : nullptr);
    ASSERT_TRUE(d) << "no multicast datagram arrived in " << receiverNs;
    // The source must be the sender's veth address, and the destination read through IP_PKTINFO
    // must be the group itself.
    EXPECT_EQ(d->source, senderAddr);
    EXPECT_EQ(d->destination, kSsdpGroup);
  }
}

TEST(NetnsHarnessTest, SecondInterfaceAndAddressesChangeWhileListening) {
  ZEMOR_SKIP_IF_NO_NETNS();
  NetnsPair net;
  ASSERT_TRUE(net.Up()) << net.Error();
  // Bound before any change, as a running renderer would be.
  NsUdpListener listener(net.RendererNs(), kUnicastPort, nullptr, nullptr);
  ASSERT_TRUE(listener.Ready()) << listener.Error();
  // ScopedNetns switches the calling thread into the renderer namespace only while the lambda
  // runs, then getifaddrs lists that namespace's addresses.
  auto rendererAddresses = [&] {
    ScopedNetns in(net.RendererNs());
    EXPECT_TRUE(in.ok()) << in.error();
    return Ipv4AddressesHere();
  };

  ASSERT_TRUE(net.AddInterface()) << net.Error();
  EXPECT_TRUE(Contains(rendererAddresses(), "vren1 198.51.100.1"));
  auto d = SendUntilReceived(listener, net.ControllerNs(), NetnsPair::kRendererAddr2, kUnicastPort,
                             "over the second interface");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->source, NetnsPair::kControllerAddr2);
  EXPECT_EQ(d->destination, NetnsPair::kRendererAddr2);
  // A second interface is already present, so a second add must fail.
  EXPECT_FALSE(net.AddInterface()) << "a second add-iface must fail";

  ASSERT_TRUE(net.AddAddress("192.0.2.10/24")) << net.Error();
  EXPECT_TRUE(Contains(rendererAddresses(), "vren0 192.0.2.10"));
  d = SendUntilReceived(listener, net.ControllerNs(), "192.0.2.10", kUnicastPort,
                        "to the added address");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->destination, "192.0.2.10");

  ASSERT_TRUE(net.RemoveAddress("192.0.2.10/24")) << net.Error();
  EXPECT_FALSE(Contains(rendererAddresses(), "vren0 192.0.2.10"));
  EXPECT_TRUE(net.RemoveAddress("192.0.2.10/24")) << "addr-del is idempotent";
  // The send must succeed at the socket level, yet nothing may arrive within 500 ms. The payload
  // is unique, and WaitFor searches the whole history.
  EXPECT_EQ(SendFrom(net.ControllerNs(), "192.0.2.10", kUnicastPort, "after removal"), "");
  EXPECT_FALSE(listener.WaitFor("after removal", milliseconds(500)));

  ASSERT_TRUE(net.SetLink(false)) << net.Error();
  RunResult link = net.RunInRenderer({"ip", "-o", "link", "show", "dev", "vren0"});
  // With the link down, the flags printed by `ip -o link` must not contain ",UP".
  EXPECT_EQ(link.out.find(",UP"), std::string::npos) << link.out;
  ASSERT_TRUE(net.SetLink(true)) << net.Error();

  ASSERT_TRUE(net.RemoveInterface()) << net.Error();
  EXPECT_FALSE(Contains(rendererAddresses(), "vren1 198.51.100.1"));
  RunResult controllerLinks = net.RunInController({"ip", "-o", "link", "show"});
  EXPECT_EQ(controllerLinks.out.find("vctl1"), std::string::npos) << controllerLinks.out;
  // Removing the interface again, once it is gone, must still succeed.
  EXPECT_TRUE(net.RemoveInterface()) << "del-iface is idempotent";
  // The first pair is untouched.
  EXPECT_TRUE(SendUntilReceived(listener, net.ControllerNs(), NetnsPair::kRendererAddr,
                                kUnicastPort, "first pair still there"));
}

TEST(NetnsHarnessTest, RefusesClearlyWithoutRoot) {
  const std::string script = NetnsScript().string();
  // Without root, both the library check and the script must refuse. The script must exit with 4
  // and give its message.
  if (geteuid() != 0) {
    std::string why;
    EXPECT_FALSE(NetnsPair::IsAvailable(&why));
    EXPECT_NE(why.find("not running as root"), std::string::npos) << why;
    RunResult r = RunCommand({"bash", script, "up", "zemor-nonroot"});
    EXPECT_EQ(r.status.code, 4) << r.err;
    EXPECT_NE(r.err.find("must be run as root"), std::string::npos) << r.err;
    return;
  }

  // As root: drop to nobody in a child and look from there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: setgroups and setresgid need root, so they must come before setresuid
    // gives it up. 65534 is the nobody user and group.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(10);
    }
    std::string why;
    if (NetnsPair::IsAvailable(&why)) {
      _exit(11);
    }
    _exit(why.find("not running as root") != std::string::npos ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A non-zero exit code is explained by the message that maps 10, 11 and 12.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setuid failed, 11: available as nobody, 12: reason";

  auto setpriv = FindExecutable("setpriv");
  if (!setpriv) {
    GTEST_SKIP() << "setpriv (util-linux) missing; cannot run the script as another user";
  }
  const std::vector<std::string> asNobody = {setpriv->string(), "--reuid=65534", "--regid=65534",
                                             "--clear-groups", "--"};
  auto runAsNobody = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), asNobody.begin(), asNobody.end());
    return RunCommand(argv, seconds(60));
  };
  RunResult script_ = runAsNobody({"bash", script, "up", "zemor-nonroot"});
  // The codes 126 and 127 are the shell's "cannot execute" and "not found". Together with
  // "Permission denied" they mean nobody cannot read the tree, so the test skips.
  if (script_.status.code == 126 || script_.status.code == 127 ||
      script_.err.find("Permission denied") != std::string::npos) {
    GTEST_SKIP() << "the source tree is not readable by nobody; cannot check the script: "
                 << script_.err;
  }
  EXPECT_EQ(script_.status.code, 4) << script_.err;
  EXPECT_NE(script_.err.find("must be run as root"), std::string::npos) << script_.err;

  // The harness tests themselves skip, with the reason, when run by a normal user.
  char self[4096] = {};
  // readlink does not add a terminator. The zeroed buffer and the size minus one keep self
  // terminated.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  // This binary is run as nobody, filtered to one namespace test. That test must pass as skipped
  // and print the not-root reason.
  RunResult tests = runAsNobody(
      {self, "--gtest_filter=NetnsHarnessTest.MulticastDatagramCrossesBetweenNamespaces"});
  if (tests.status.code == 126 || tests.status.code == 127) {
    GTEST_SKIP() << "the test binary is not runnable by nobody: " << tests.err;
  }
  EXPECT_TRUE(tests.Success()) << tests.out << tests.err;
  EXPECT_NE(tests.out.find("[  SKIPPED ]"), std::string::npos) << tests.out;
  EXPECT_NE(tests.out.find("needs network namespaces (run as root): not running as root"),
            std::string::npos)
      << tests.out;
}

}  // namespace
}  // namespace test_support
