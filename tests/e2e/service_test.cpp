// The real binary over real sockets, with the simulated dosimeter preloaded.
#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/golden/documents.h"
#include "tests/http/stock_reply.h"
#include "tests/support/service_process.h"
#include "tests/support/wait_until.h"

namespace e2e {
namespace {

using namespace support;

using namespace std::chrono_literals;
using golden::InfoAndStatus;
using golden::StatusOnly;
using raw::End;

// Sets the serial and entries 0 and 1. Each script starts from the simulator's defaults, so the
// device is present and gives the default identify answer.
const char kTwoPointSim[] =
    "serial 01 23 45 67 89 ab cd\n"
    "entry 0 00 01 01 c0 fb 3b 53 0c 00 00 00 00 00 00 00\n"
    "entry 1 00 01 02 fc fb 3b 53 52 80 04 00 00 00 00 00\n";
const char kNoDeviceSim[] = "present 0\n";

// Builds the exact reply: an HTTP/1.0 status line, the body's byte count as Content-Length, then
// the body. A body of f(); gives Content-Length: 4.
std::string Ok(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/javascript\r\n\r\n" + body;
}

std::string Get(const std::string& uri) {
  return "GET " + uri + " HTTP/1.1\r\nHost: localhost:5000\r\n\r\n";
}

std::string Jsonp(const std::string& callback, const std::string& json) {
  return callback + "(" + json + ");";
}

// The search resumes one past each hit, so overlapping matches count too: Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct RouteCase {
  const char* label;
  const char* sim;
  std::string request;
  std::string reply;
};

// Lets gtest name a failing case by its label instead of dumping its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) {
  *os << c.label;
}

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, ExactReplyBytesThenEndOfStream) {
  ServiceProcess service({GetParam().sim});
  EXPECT_EQ(ExchangeWithService(GetParam().request), GetParam().reply);
  EXPECT_EQ(service.Stop(SIGTERM), 0);
  EXPECT_EQ(service.Stderr(), "");
  // Every device session was closed again.
  const std::string record = service.SimRecord();
  // An open that brings the simulator to one handle logs open 1, and a close that leaves none logs
  // close 0. Equal counts mean each such session ended closed.
  EXPECT_EQ(Count(record, "open 1"), Count(record, "close 0")) << record;
}

// The names are case0, case1 and so on, because gtest allows only letters, digits and underscores
// and the labels have spaces. The empty script keeps the default serial and no entries, which
// gives status 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Routes,
    ::testing::Values(
        RouteCase{"readout", kTwoPointSim, Get("/?callback=f"),
                  Ok(Jsonp("f", golden::kTwoPointExample))},
        RouteCase{"device information", kTwoPointSim, Get("/GetDeviceInfo?callback=cb"),
                  Ok(Jsonp("cb", InfoAndStatus("0123456789abcd", "0")))},
        RouteCase{"erase", kTwoPointSim, Get("/Erase?cb=f"),
                  Ok("f({\n    \"Status\": \"0\"\n}\n);")},
        RouteCase{"empty log", "", Get("/?cb=f"),
                  Ok(Jsonp("f", InfoAndStatus("0123456789abcd", "3")))},
        RouteCase{"no device", kNoDeviceSim, Get("/GetDeviceInfo?callback=f"),
                  Ok(Jsonp("f", StatusOnly("6")))},
        RouteCase{"malformed head", kTwoPointSim, "GET / HTTP/1.0\n\n", stock::kBadRequestReply},
        RouteCase{"malformed escape", kTwoPointSim, Get("/?cb=%zz"), stock::kBadRequestReply},
        RouteCase{"HTTP/1.0 without headers", kNoDeviceSim, "GET /?cb=f HTTP/1.0\r\n\r\n",
                  Ok(Jsonp("f", StatusOnly("6")))}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The simulator reloads its script at an hid_open when the file's time or size has changed, and
// each script starts again from the defaults.
TEST(Service, SimulatorChangesBetweenRequests) {
  ServiceProcess service({kTwoPointSim});
  EXPECT_EQ(ExchangeWithService(Get("/GetDeviceInfo?callback=f")),
            Ok(Jsonp("f", InfoAndStatus("0123456789abcd", "0"))));
  // This script is shorter than the last, so the size alone marks the change. Its entries are
  // gone, yet device information still reports status 0.
  service.RewriteSimConfig("serial fe dc ba 98 76 54 32\n");
  EXPECT_EQ(ExchangeWithService(Get("/GetDeviceInfo?callback=f")),
            Ok(Jsonp("f", InfoAndStatus("fedcba98765432", "0"))));
  // With present 0, hid_open finds no device, and the service reports that as status 6.
  service.RewriteSimConfig(kNoDeviceSim);
  EXPECT_EQ(ExchangeWithService(Get("/GetDeviceInfo?callback=f")), Ok(Jsonp("f", StatusOnly("6"))));
  EXPECT_EQ(service.Stop(SIGTERM), 0);
}

TEST(Service, ExceptionWhileServingEndsWithOneLineAndExitOne) {
  // hid_open throws std::bad_alloc, so the first request to reach the device ends the service.
  ServiceProcess service({"throw bad_alloc\n"});
  const raw::Socket socket = ConnectToService();
  raw::SendAll(socket, Get("/?callback=f"));
  End end = End::kTimeOut;
  // The client must see the connection end without a reply, not wait until the timeout.
  EXPECT_EQ(raw::ReadToEnd(socket, 10s, &end), "");
  EXPECT_NE(end, End::kTimeOut);
  EXPECT_EQ(service.WaitForExit(), 1);
  EXPECT_EQ(service.Stderr(), "exception: std::bad_alloc\n");
  EXPECT_EQ(service.Stdout(), "");
}

// A service limited to 24 descriptors, with more idle clients than it can hold.
class OutOfDescriptors : public ::testing::Test {
 protected:
  // Low enough that 40 idle clients exhaust it.
  static constexpr int kMaxOpenFiles = 24;
  static ServiceOptions Limited() {
    ServiceOptions options(kTwoPointSim);
    options.max_open_files = kMaxOpenFiles;
    return options;
  }
  // service_ is constructed before SetUp runs, so the service has already started here.
  void SetUp() override {
    // A sanitized build's runtime needs descriptors the first time it checks
    // a type (a read that meets the end of a stream, say): one whole request
    // first, before the descriptors run out.
    ExchangeWithService(Get("/GetDeviceInfo?callback=f"));
    // These are more clients than the limit can hold, and none of them sends anything.
    for (int i = 0; i < 40; ++i) idle_.push_back(ConnectToService());
    // Out of descriptors, the service closes the oldest idle client to make
    // room. The count alone would not tell: an accept with a full table fails
    // even when nobody waits, so it ends one below the limit or at it.
    End end = End::kTimeOut;
    EXPECT_EQ(raw::ReadToEnd(idle_.front(), 10s, &end), "");
    ASSERT_EQ(end, End::kEndOfStream) << "the accepts never reached the descriptor limit";
  }
  ServiceProcess service_{Limited()};
  std::vector<raw::Socket> idle_;
};

TEST_F(OutOfDescriptors, ServerWaitsWithoutSpinningAndStaysResponsive) {
  // CPU time over a second of waiting shows whether the server blocks or spins while its accepts
  // keep failing.
  const auto before = service_.CpuTime();
  std::this_thread::sleep_for(1s);
  // A retry loop without a pause would burn the whole second.
  EXPECT_LT((service_.CpuTime() - before).count(), 300);
  // Idle clients give way, so a real request still gets through.
  EXPECT_EQ(ExchangeWithService(Get("/GetDeviceInfo?callback=f")),
            Ok(Jsonp("f", InfoAndStatus("0123456789abcd", "0"))));
  EXPECT_EQ(service_.Stop(SIGTERM), 0) << service_.Stderr();
}

TEST_F(OutOfDescriptors, StopSignalEndsServerWhileItWaits) {
  // The stop signal must end the service even while it waits for a descriptor, with exit 0 and
  // nothing on stderr.
  EXPECT_EQ(service_.Stop(SIGINT), 0);
  EXPECT_EQ(service_.Stderr(), "");
}

class StopSignals : public ::testing::TestWithParam<int> {};

TEST_P(StopSignals, ExitZeroSilentlyAndIdleClientClosedWithoutReply) {
  ServiceProcess service({kTwoPointSim});
  // Waiting for the descriptor count to rise makes sure the idle client was accepted, not left in
  // the listen backlog, before the signal is sent.
  const int before = service.OpenDescriptors();
  const raw::Socket idle = ConnectToService();
  ASSERT_TRUE(idle.is_open());
  ASSERT_TRUE(WaitUntil([&] { return service.OpenDescriptors() > before; }, 10s));
  EXPECT_EQ(service.Stop(GetParam()), 0);
  End end = End::kTimeOut;
  EXPECT_EQ(raw::ReadToEnd(idle, 5s, &end), "");
  EXPECT_EQ(end, End::kEndOfStream);
  EXPECT_EQ(service.Stdout(), "");
  EXPECT_EQ(service.Stderr(), "");
}

// SIGINT and SIGTERM must each stop the service the same way.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignals, ::testing::Values(SIGINT, SIGTERM));

// Listens on the address that the service would use.
raw::Socket ListenLikeTheService() {
  // Only the first address found is used, and any failure returns a closed socket.
  addrinfo hints{};
  hints.ai_flags = AI_ADDRCONFIG;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(kService.host.c_str(), kService.port.c_str(), &hints, &found) != 0)
    return raw::Socket();
  raw::Socket listener(socket(found->ai_family, SOCK_STREAM, 0));
  const int one = 1;  // earlier tests leave the port in TIME_WAIT
  setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok =
      bind(listener.fd(), found->ai_addr, found->ai_addrlen) == 0 && listen(listener.fd(), 4) == 0;
  freeaddrinfo(found);
  return ok ? std::move(listener) : raw::Socket();
}

TEST(ServiceStartup, PortTakenGivesOneLineAndExitOne) {
  const raw::Socket blocker = ListenLikeTheService();
  ASSERT_TRUE(blocker.is_open());
  ServiceOptions options{kTwoPointSim};
  // The service never listens, so the launcher must not wait for it to.
  options.wait_until_listening = false;
  ServiceProcess service(options);
  EXPECT_EQ(service.WaitForExit(), 1);
  EXPECT_EQ(service.Stderr(), "exception: bind: Address already in use\n");
  EXPECT_EQ(service.Stdout(), "");
}

TEST(ServiceStartup, RestartRightAfterServingBinds) {
  {
    ServiceProcess service({kTwoPointSim});
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(ExchangeWithService(Get("/?cb=f")).substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_EQ(service.Stop(SIGINT), 0);
  }
  // The five served requests left closed connections on the port, and this second service must
  // still bind it and answer in full.
  ServiceProcess again({kTwoPointSim});
  EXPECT_EQ(ExchangeWithService(Get("/?callback=f")), Ok(Jsonp("f", golden::kTwoPointExample)));
  EXPECT_EQ(again.Stop(SIGINT), 0);
  EXPECT_EQ(again.Stderr(), "");
}

TEST(ServiceStartup, CommandLineArgumentsAreIgnored) {
  ServiceOptions options{kTwoPointSim};
  // Arguments that would change the port or ask for help have no effect, and the reply still comes
  // on the usual port.
  options.arguments = {"--port", "6000", "--help", "-v"};
  ServiceProcess service(options);
  EXPECT_EQ(ExchangeWithService(Get("/?callback=f")), Ok(Jsonp("f", golden::kTwoPointExample)));
  EXPECT_EQ(service.Stop(SIGTERM), 0);
  EXPECT_EQ(service.Stdout(), "");
  EXPECT_EQ(service.Stderr(), "");
}

TEST(ServiceStartup, RealHidapiWithoutDosimeterGivesStatusSix) {
  ServiceOptions options{""};
  // Without the simulator the service uses the real hidapi, and with no dosimeter attached it
  // answers status 6, as for a missing device.
  options.preload_sim = false;
  ServiceProcess service(options);
  EXPECT_EQ(ExchangeWithService(Get("/GetDeviceInfo?callback=f")), Ok(Jsonp("f", StatusOnly("6"))));
  EXPECT_EQ(service.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace e2e
