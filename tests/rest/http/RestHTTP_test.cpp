// The HTTP object: header set, proxy naming, charset decoding, and every
// behaviour of a request (headers on the wire, redirects, cookies,
// authentication, proxy, TLS and certificates, time-outs, failures, connection
// reuse) against real servers started on 127.0.0.1.
#include "rest/http/RestHTTP.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/HttpTestServers.h"
#include "support/Raised.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace qvr::rest {
namespace {

using test::Raised;

using test::THttpTestServer;
using test::TRawHttpServer;
using test::TRawRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Answer(const std::string& AStatusLine, const std::string& ABody = "",
                   const std::string& AHeaders = "") {
  return AStatusLine + "\r\nContent-Length: " + std::to_string(ABody.size()) + "\r\n" + AHeaders +
         "\r\n" + ABody;
}

// Sends AVerb through the matching method; verbs without a body ignore ASource.
void Send(TRestHTTP& AHTTP, const std::string& AVerb, const std::string& AURL, TStream& ASource,
          TStream& AAnswer) {
  if (AVerb == "PUT") AHTTP.Put(AURL, ASource, AAnswer);
  if (AVerb == "POST") AHTTP.Post(AURL, ASource, AAnswer);
  if (AVerb == "PATCH") AHTTP.Patch(AURL, ASource, AAnswer);
  if (AVerb == "GET") AHTTP.Get(AURL, AAnswer);
  if (AVerb == "DELETE") AHTTP.Delete(AURL, AAnswer);
}

std::string GetText(TRestHTTP& AHTTP, const std::string& AURL) {
  TMemoryStream body;
  AHTTP.Get(AURL, body);
  return body.Bytes();
}

// The environment's proxies would divert loopback requests.
class HttpEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FNoProxy = std::make_unique<test::TNoProxyEnvironment>(); }
  void TearDown() override { FNoProxy.reset(); }

 private:
  std::unique_ptr<test::TNoProxyEnvironment> FNoProxy;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

// ---------------------------------------------------------------------------
// Parts without a server

TEST(THTTPRequestHeadersTest, CustomEntriesReplaceInPlaceRemoveOnEmptyAndAppendNewNames) {
  THTTPRequestHeaders headers;
  headers.SetHeader("Connection", "Keep-Alive");
  headers.SetHeader("Pragma", "sessionid=1");
  headers.SetHeader("X-Third", "3");
  headers.SetHeader("pragma", "sessionid=2");  // other case: same entry, same place
  EXPECT_EQ(headers.CustomHeaders(),
            (THTTPRequestHeaders::THeaderList{
                {"Connection", "Keep-Alive"}, {"Pragma", "sessionid=2"}, {"X-Third", "3"}}));
  EXPECT_EQ(headers.Header("PRAGMA"), "sessionid=2");
  headers.SetHeader("PRAGMA", "");
  EXPECT_EQ(headers.CustomHeaders(),
            (THTTPRequestHeaders::THeaderList{{"Connection", "Keep-Alive"}, {"X-Third", "3"}}));
  EXPECT_EQ(headers.Header("Pragma"), "");
  headers.SetHeader("Absent", "");  // removing what is not there changes nothing
  EXPECT_EQ(headers.CustomHeaders().size(), 2u);
}

TEST(THTTPRequestHeadersTest, BasicCredentialsOnlyTogetherAndWithAUserName) {
  THTTPRequestHeaders headers;
  headers.SetBasicAuthentication("", "secret");
  EXPECT_EQ(headers.UserName(), "");
  EXPECT_EQ(headers.Password(), "");
  headers.SetBasicAuthentication("ana", "one");
  headers.SetBasicAuthentication("", "two");  // an empty user name keeps the earlier pair
  EXPECT_EQ(headers.UserName(), "ana");
  EXPECT_EQ(headers.Password(), "one");
}

TEST(TProxyConnectionInfoTest, NameFromSchemeHostAndPort) {
  struct Row {
    std::string Scheme, Host;
    int Port;
    std::string Name;
    bool Direct;
  };
  const Row rows[] = {
      {"http", "proxy.local", 8888, "http://proxy.local:8888", false},
      {"", "proxy.local", 8888, "proxy.local:8888", false},
      {"https", "proxy.local", 0, "https://proxy.local", false},
      {"http", "direct", 80, "http://direct:80", true},
      {"HTTP", "DIRECT", 80, "HTTP://DIRECT:80", true},
      {"http", "direct", 8080, "http://direct:8080", false},
      {"http", "", 8888, "", false},
  };
  for (const Row& row : rows) {
    TProxyConnectionInfo info;
    info.SetScheme(row.Scheme);
    info.SetHost(row.Host);
    info.SetPort(row.Port);
    EXPECT_EQ(info.ProxyName(), row.Name);
    EXPECT_EQ(info.IsDirect(), row.Direct) << row.Name;
  }
}

TEST(TRestHTTPTest, DefaultsAndClassQueries) {
  TRestHTTP http;
  EXPECT_EQ(http.UserAgent(), "Kolvane URI Client/1.0");
  EXPECT_EQ(http.ConnectTimeout(), 60000);
  EXPECT_EQ(http.ReadTimeout(), 60000);
  EXPECT_EQ(http.SendTimeout(), 60000);
  EXPECT_EQ(http.MaxRedirects(), 5);
  EXPECT_TRUE(http.AllowCookies());
  EXPECT_FALSE(http.PreemptiveAuthentication());
  EXPECT_EQ(http.Protocol(), "http");
  EXPECT_TRUE(http.RequestHeaders().CustomHeaders().empty());
  EXPECT_TRUE(http.GetClientCredentials().empty());
  EXPECT_TRUE(http.CookieList().empty());
  EXPECT_FALSE(http.HasPeerCertificate());
  EXPECT_TRUE(TRestHTTPS().HasPeerCertificate());
  EXPECT_THAT(TRestHTTP::RegisteredProtocolList(), ElementsAre("http", "https"));
  EXPECT_TRUE(TRestHTTP::ProtocolClass("HTTPS")()->HasPeerCertificate());
  EXPECT_FALSE(TRestHTTP::ProtocolClass("http")()->HasPeerCertificate());
  EXPECT_FALSE(TRestHTTP::ProtocolClass("ftp")()->HasPeerCertificate());

  const auto e = Raised<Exception>([&] { http.Response(); });
  EXPECT_EQ(e.Message(), "HTTP Response Object not found or available yet");

  http.Disconnect();
  EXPECT_EQ(http.RequestHeaders().Header("Connection"), "close");
  http.SetAuthentication("ana", "pw");
  ASSERT_EQ(http.GetClientCredentials().size(), 1u);
  EXPECT_EQ(http.GetClientCredentials()[0].UserName, "ana");
  http.ClearClientCredentials();
  EXPECT_TRUE(http.GetClientCredentials().empty());
}

TEST(TRestHTTPTest, ClientCertificateFolderFollowsTheUserDataFolder) {
  test::TScopedEnv data("XDG_DATA_HOME", "/tmp/qvr-data");
  test::TScopedEnv home("HOME", "/home/ana");
  EXPECT_EQ(TRestHTTP::ClientCertificateFolder(), "/tmp/qvr-data/QVR/certificados");
  data.Set("relative");  // not absolute: ignored
  EXPECT_EQ(TRestHTTP::ClientCertificateFolder(), "/home/ana/.local/share/QVR/certificados");
}

// ---------------------------------------------------------------------------
// One request: headers on the wire, bodies, final status

TEST(RequestTest, HeadersOnTheWire) {
  TRawHttpServer server([](const TRawRequest&) { return Answer("HTTP/1.1 200 OK", "fine"); });
  TRestHTTP http;
  http.RequestHeaders().SetAccept("application/JSON");
  http.RequestHeaders().SetHeader("Connection", "Keep-Alive");
  http.RequestHeaders().SetHeader("Content-Type", "text/plain;charset=UTF-8");
  http.RequestHeaders().SetHeader("If-Modified-Since", "Mon, 1 Oct 1990 05:00:00 GMT");
  http.RequestHeaders().SetHeader("Pragma", "sessionid=abc");
  EXPECT_EQ(GetText(http, server.Url("/a")), "fine");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const TRawRequest& r = requests[0];
  EXPECT_EQ(r.Method, "GET");
  EXPECT_EQ(r.Target, "/a");
  EXPECT_EQ(r.Header("User-Agent"), "Kolvane URI Client/1.0");
  EXPECT_EQ(r.Header("Accept"), "application/JSON");
  EXPECT_FALSE(r.HasHeader("Accept-Charset"));
  EXPECT_FALSE(r.HasHeader("Accept-Encoding"));
  EXPECT_FALSE(r.HasHeader("Authorization"));
  EXPECT_FALSE(r.HasHeader("Expect"));
  // The custom entries keep their list order.
  std::vector<std::string> custom;
  for (const std::string& line : r.HeaderLines) {
    for (const char* name : {"Connection:", "Content-Type:", "If-Modified-Since:", "Pragma:"}) {
      if (line.rfind(name, 0) == 0) custom.push_back(line);
    }
  }
  EXPECT_THAT(
      custom,
      ElementsAre("Connection: Keep-Alive", "Content-Type: text/plain;charset=UTF-8",
                  "If-Modified-Since: Mon, 1 Oct 1990 05:00:00 GMT", "Pragma: sessionid=abc"));
  EXPECT_EQ(http.Response().StatusCode(), 200);
  EXPECT_EQ(http.Response().StatusText(), "OK");
  EXPECT_EQ(http.Response().Version(), THTTPProtocolVersion::HTTP_1_1);
}

TEST(RequestTest, ExactAuthorizationHeaderAndPreemptiveForTheLifeOfTheObject) {
  TRawHttpServer server([](const TRawRequest&) { return Answer("HTTP/1.1 200 OK", "ok"); });
  TRestHTTP http;
  EXPECT_FALSE(http.PreemptiveAuthentication());
  // "Aladdin:open sesame" encodes to the value given in RFC 7617's example.
  http.RequestHeaders().SetBasicAuthentication("Aladdin", "open sesame");
  GetText(http, server.Url("/"));
  EXPECT_TRUE(http.PreemptiveAuthentication());
  GetText(http, server.Url("/again"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Header("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  }
}

TEST(RequestTest, PutAndPostSendTheWholeBodyFromItsStartAndOtherVerbsNone) {
  std::string big(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  TRawHttpServer server([](const TRawRequest& r) {
    return Answer("HTTP/1.1 200 OK", r.Method + ":" + std::to_string(r.Body.size()));
  });
  TRestHTTP http;
  struct Row {
    std::string Verb;
    std::string Expected;
  };
  const Row rows[] = {{"PUT", "PUT:" + std::to_string(big.size())},
                      {"POST", "POST:" + std::to_string(big.size())},
                      {"PATCH", "PATCH:" + std::to_string(big.size())},
                      {"GET", "GET:0"},
                      {"DELETE", "DELETE:0"}};
  for (const Row& row : rows) {
    TMemoryStream source(big);
    source.Seek(0, TSeekOrigin::soEnd);  // the request rewinds it
    TMemoryStream answer;
    Send(http, row.Verb, server.Url("/x"), source, answer);
    EXPECT_EQ(answer.Bytes(), row.Expected);
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].Body, big);
  EXPECT_EQ(requests[1].Body, big);
  // No form content type slipped in for a body without one.
  EXPECT_FALSE(requests[1].HasHeader("Content-Type"));
}

TEST(RequestTest, BodiesOfEverySizeGoOutAtOnceWithoutExpect) {
  // A server that refuses "Expect: 100-continue" with 417, as some do; the
  // others never answer it with a 100, so an announced body would wait.
  TRawHttpServer server([](const TRawRequest& r) {
    if (r.HasHeader("Expect")) return Answer("HTTP/1.1 417 Expectation Failed");
    return Answer("HTTP/1.1 200 OK", r.Method + ":" + std::to_string(r.Body.size()));
  });
  TRestHTTP http;
  constexpr std::size_t kMiB = 1024 * 1024;
  for (const std::size_t size : {kMiB, kMiB + 1, 8 * kMiB}) {
    for (const std::string verb : {"PUT", "POST"}) {
      TMemoryStream source(std::string(size, 'b'));
      TMemoryStream answer;
      Send(http, verb, server.Url("/up"), source, answer);
      EXPECT_EQ(answer.Bytes(), verb + ":" + std::to_string(size));
    }
  }
  for (const TRawRequest& r : server.Requests()) {
    EXPECT_FALSE(r.HasHeader("Expect")) << r.Method << " " << r.Body.size();
  }
}

// A memory stream that records how much each read asked for.
class TRecordingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  std::size_t Read(void* ABuffer, std::size_t ACount) override {
    Asked.push_back(ACount);
    return TMemoryStream::Read(ABuffer, ACount);
  }
  std::vector<std::size_t> Asked;
};

TEST(RequestTest, BodyIsReadInBlocksOf64KiB) {
  TRawHttpServer server([](const TRawRequest& r) {
    return Answer("HTTP/1.1 200 OK", std::to_string(r.Body.size()));
  });
  TRestHTTP http;
  TRecordingStream source(std::string(200 * 1024, 'b'));
  TMemoryStream answer;
  http.Post(server.Url("/"), source, answer);
  EXPECT_EQ(answer.Bytes(), std::to_string(200 * 1024));
  ASSERT_FALSE(source.Asked.empty());
  for (std::size_t asked : source.Asked) EXPECT_EQ(asked, 64u * 1024);
}

TEST(RequestTest, FinalStatusOf300OrMoreRaisesTheProtocolError) {
  struct Row {
    std::string Answer;
    int Code;
    std::string Message;
    std::string ErrorMessage;
  };
  // Bodies: 0xE9 is "é" in ISO-8859-1; without charset the body is UTF-8.
  const Row rows[] = {
      {Answer("HTTP/1.1 404 Not Found", "caf\xE9",
              "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\n"),
       404, "HTTP/1.1 404 Not Found", "caf\xC3\xA9"},
      {Answer("HTTP/1.0 500 Internal Server Error", "{\"error\":\"caf\xC3\xA9\"}",
              "Content-Type: application/json\r\n"),
       500, "HTTP/1.0 500 Internal Server Error", "{\"error\":\"caf\xC3\xA9\"}"},
      {Answer("HTTP/1.1 302 Found", "moved nowhere"), 302, "HTTP/1.1 302 Found", "moved nowhere"},
      {Answer("HTTP/1.1 300 Multiple Choices", ""), 300, "HTTP/1.1 300 Multiple Choices", ""},
  };
  for (const Row& row : rows) {
    TRawHttpServer server([&](const TRawRequest&) { return row.Answer; });
    TRestHTTP http;
    TMemoryStream body;
    const auto e = Raised<EHTTPProtocolException>([&] { http.Get(server.Url("/"), body); });
    EXPECT_EQ(e.ErrorCode(), row.Code);
    EXPECT_EQ(e.Message(), row.Message);
    EXPECT_EQ(e.ErrorMessage(), row.ErrorMessage);
    EXPECT_EQ(http.Response().StatusCode(), row.Code);
  }
}

TEST(RequestTest, ResponseHeadersLastValueWinsWithoutRegardToCase) {
  TRawHttpServer server([](const TRawRequest&) {
    return Answer("HTTP/1.1 201 Created", "",
                  "Pragma: dsid=1\r\npragma: sessionid=7,x\r\nContent-Type: text/plain; "
                  "charset=\"utf-8\"\r\n");
  });
  TRestHTTP http;
  GetText(http, server.Url("/"));
  EXPECT_EQ(http.Response().StatusCode(), 201);
  EXPECT_EQ(http.Response().HeaderValue("PRAGMA"), "sessionid=7,x");
  EXPECT_EQ(http.Response().ContentCharSet(), "utf-8");
  EXPECT_TRUE(http.Response().ContainsHeader("content-type"));
}

TEST(RequestTest, HeadAndMergeReadNoBodyIntoAStream) {
  TRawHttpServer server([](const TRawRequest& r) {
    if (r.Method == "HEAD") return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    return Answer("HTTP/1.1 200 OK", "merged:" + r.Body);
  });
  TRestHTTP http;
  http.Head(server.Url("/h"));
  EXPECT_EQ(http.Response().HeaderValue("Content-Length"), "5");
  TMemoryStream body("patch");
  http.Merge(server.Url("/m"), body);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "HEAD");
  EXPECT_EQ(requests[1].Method, "MERGE");
  EXPECT_EQ(requests[1].Body, "patch");
}

TEST(RequestTest, RefusedUrlsAndHeaders) {
  TRestHTTP http;
  TMemoryStream body;
  auto e = Raised<ENetHTTPRequestException>([&] { http.Get("not a url", body); });
  EXPECT_THAT(e.Message(), StartsWith("Error opening request: (3) "));
  e = Raised<ENetHTTPRequestException>([&] { http.Get("ftp://127.0.0.1/x", body); });
  EXPECT_THAT(e.Message(), StartsWith("Error opening request: (1) "));
  e = Raised<ENetHTTPRequestException>([&] { http.Get("http://bad<host>:80/x", body); });
  EXPECT_EQ(e.Message(), "Error connecting to server: bad<host>");
  http.RequestHeaders().SetHeader("X-Evil", "a\r\nInjected: yes");
  e = Raised<ENetHTTPRequestException>([&] { http.Get("http://127.0.0.1:1/", body); });
  EXPECT_THAT(e.Message(), StartsWith("Error adding header: (43) "));
}

// ---------------------------------------------------------------------------
// Redirects

// Answers /r/N with a redirect to /r/N-1 and /r/0 with 200.
std::string Chain(const TRawRequest& ARequest) {
  const int n = std::stoi(ARequest.Target.substr(3));
  if (n == 0) return Answer("HTTP/1.1 200 OK", "end");
  return Answer("HTTP/1.1 302 Found", "", "Location: /r/" + std::to_string(n - 1) + "\r\n");
}

TEST(RedirectTest, FiveAreFollowedTheSixthRaises) {
  TRawHttpServer server(Chain);
  TRestHTTP http;
  EXPECT_EQ(GetText(http, server.Url("/r/5")), "end");
  EXPECT_EQ(server.Requests().size(), 6u);
  EXPECT_EQ(http.Response().URL(), server.Url("/r/0"));

  TMemoryStream body;
  const auto e = Raised<ENetHTTPRequestException>([&] { http.Get(server.Url("/r/6"), body); });
  EXPECT_EQ(e.Message(), "Maximum number of redirections (5) exceeded");
  EXPECT_EQ(server.Requests().size(), 12u);  // six answers, all redirects
  EXPECT_TRUE(body.Bytes().empty());
}

TEST(RedirectTest, MethodSwitchingTable) {
  struct Row {
    std::string Verb;
    int Status;
    std::string SecondVerb;
    bool SecondHasBody;
  };
  const Row rows[] = {
      {"POST", 301, "GET", false},      {"POST", 302, "GET", false},   {"POST", 303, "GET", false},
      {"POST", 307, "POST", true},      {"POST", 308, "POST", true},   {"PUT", 301, "PUT", true},
      {"PUT", 302, "PUT", true},        {"PUT", 303, "GET", false},    {"PUT", 307, "PUT", true},
      {"DELETE", 302, "DELETE", false}, {"DELETE", 303, "GET", false}, {"GET", 303, "GET", false},
      {"PATCH", 303, "PATCH", true},
  };
  for (const Row& row : rows) {
    const std::string status = std::to_string(row.Status);
    TRawHttpServer server([&](const TRawRequest& r) {
      if (r.Target == "/from") {
        return Answer("HTTP/1.1 " + status + " Moved", "", "Location: /to\r\n");
      }
      return Answer("HTTP/1.1 200 OK", r.Method + ":" + r.Body);
    });
    TRestHTTP http;
    TMemoryStream source("payload");
    TMemoryStream answer;
    Send(http, row.Verb, server.Url("/from"), source, answer);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u) << row.Verb << " " << row.Status;
    EXPECT_EQ(requests[1].Method, row.SecondVerb) << row.Verb << " " << row.Status;
    EXPECT_EQ(requests[1].Body, row.SecondHasBody ? "payload" : "")
        << row.Verb << " " << row.Status;
    if (!row.SecondHasBody) {
      EXPECT_FALSE(requests[1].HasHeader("Content-Length") &&
                   requests[1].Header("Content-Length") != "0");
    }
  }
}

TEST(RedirectTest, SwitchToGetDropsTheContentTypeHeader) {
  TRawHttpServer server([](const TRawRequest& r) {
    if (r.Target == "/from") return Answer("HTTP/1.1 302 Found", "", "Location: /to\r\n");
    return Answer("HTTP/1.1 200 OK", "");
  });
  TRestHTTP http;
  http.RequestHeaders().SetHeader("Content-Type", "text/plain;charset=UTF-8");
  TMemoryStream source("x=1");
  TMemoryStream answer;
  http.Post(server.Url("/from"), source, answer);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_FALSE(requests[1].HasHeader("Content-Type"));
  EXPECT_FALSE(requests[1].HasHeader("Content-Length"));
}

TEST(RedirectTest, LocationResolvedAgainstTheRequestUrlKeepingTheFragment) {
  TRawHttpServer server([](const TRawRequest& r) {
    if (r.Target == "/a/b/start") return Answer("HTTP/1.1 301 Moved", "", "Location: ../c?q=1\r\n");
    return Answer("HTTP/1.1 200 OK", r.Target);
  });
  TRestHTTP http;
  EXPECT_EQ(GetText(http, server.Url("/a/b/start#frag")), "/a/c?q=1");
  EXPECT_EQ(http.Response().URL(), server.Url("/a/c?q=1#frag"));
}

TEST(RedirectTest, OnlyHttpAndHttpsTargetsAreFollowed) {
  TRawHttpServer server([](const TRawRequest&) {
    return Answer("HTTP/1.1 302 Found", "", "Location: file:///etc/passwd\r\n");
  });
  TRestHTTP http;
  TMemoryStream body;
  const auto e = Raised<ENetHTTPRequestException>([&] { http.Get(server.Url("/"), body); });
  EXPECT_THAT(e.Message(), StartsWith("Error opening request: (1) "));
  EXPECT_TRUE(body.Bytes().empty());
}

TEST(RedirectTest, RedirectWithoutLocationIsTheFinalAnswer) {
  TRawHttpServer server([](const TRawRequest&) { return Answer("HTTP/1.1 307 Temporary", "x"); });
  TRestHTTP http;
  TMemoryStream body;
  const auto e = Raised<EHTTPProtocolException>([&] { http.Get(server.Url("/"), body); });
  EXPECT_EQ(e.ErrorCode(), 307);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(body.Bytes(), "x");
}

// ---------------------------------------------------------------------------
// Cookies

TEST(CookieTest, SetOnARedirectSentOnTheNextAttemptAndTheNextExchange) {
  TRawHttpServer server([](const TRawRequest& r) {
    if (r.Target == "/login") {
      return Answer("HTTP/1.1 302 Found", "", "Set-Cookie: sid=abc; Path=/\r\nLocation: /home\r\n");
    }
    if (r.Target == "/missing") {
      return Answer("HTTP/1.1 404 Not Found", "", "Set-Cookie: seen=1; Path=/\r\n");
    }
    return Answer("HTTP/1.1 200 OK", r.Header("Cookie"));
  });
  TRestHTTP http;
  EXPECT_EQ(GetText(http, server.Url("/login")), "sid=abc");
  EXPECT_EQ(GetText(http, server.Url("/other")), "sid=abc");
  // A failure's cookies are kept as well.
  TMemoryStream body;
  Raised<EHTTPProtocolException>([&] { http.Get(server.Url("/missing"), body); });
  const std::string cookies = GetText(http, server.Url("/other"));
  EXPECT_THAT(cookies, HasSubstr("sid=abc"));
  EXPECT_THAT(cookies, HasSubstr("seen=1"));
  EXPECT_FALSE(server.Requests()[0].HasHeader("Cookie"));
  EXPECT_EQ(http.CookieList().size(), 2u);
}

TEST(CookieTest, AddServerCookieIsSentToTheMatchingUrlOnly) {
  TRawHttpServer server(
      [](const TRawRequest& r) { return Answer("HTTP/1.1 200 OK", r.Header("Cookie")); });
  TRestHTTP http;
  http.AddServerCookie("token=t1; Path=/api", server.Url("/api/x"));
  http.AddServerCookie("gone=1; Max-Age=0", server.Url("/"));
  http.AddServerCookie("other=1", "http://example.invalid/");
  EXPECT_EQ(GetText(http, server.Url("/api/call")), "token=t1");
  EXPECT_EQ(GetText(http, server.Url("/elsewhere")), "");
}

// ---------------------------------------------------------------------------
// Authentication

// "ana:pw" in Base64, worked out with `printf ana:pw | base64`.
const std::string kAnaPw = "Basic YW5hOnB3";

std::string GuardedAnswer(const TRawRequest& ARequest) {
  if (ARequest.Header("Authorization") == kAnaPw) return Answer("HTTP/1.1 200 OK", "welcome");
  return Answer("HTTP/1.1 401 Unauthorized", "who?", "WWW-Authenticate: Basic realm=\"qvr\"\r\n");
}

struct TAuthCall {
  TAuthTargetType Target;
  std::string Realm, URL, UserName, Password;
};

// An OnAuthentication handler that records its calls and answers from a script.
struct TAuthScript {
  explicit TAuthScript(std::string AUserName = "ana", std::string APassword = "pw")
      : UserName(std::move(AUserName)), Password(std::move(APassword)) {}

  std::vector<TAuthCall> Calls;
  std::string UserName;
  std::string Password;
  bool Abort = false;
  TAuthPersistenceType Persistence = TAuthPersistenceType::Client;

  TAuthEvent Event() {
    return [this](TObject*, TAuthTargetType ATarget, const std::string& ARealm,
                  const std::string& AURL, std::string& AUser, std::string& APass, bool& AAbort,
                  TAuthPersistenceType& APersistence) {
      Calls.push_back({ATarget, ARealm, AURL, AUser, APass});
      EXPECT_EQ(APersistence, TAuthPersistenceType::Client);
      AUser = UserName;
      APass = Password;
      AAbort = Abort;
      APersistence = Persistence;
    };
  }
};

TEST(AuthenticationTest, HandlerAnswersA401AndTheStoreServesLaterExchanges) {
  TRawHttpServer server(GuardedAnswer);
  TRestHTTP http;
  TAuthScript script;
  http.SetOnAuthentication(script.Event());
  EXPECT_EQ(GetText(http, server.Url("/one")), "welcome");
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Target, TAuthTargetType::Server);
  EXPECT_EQ(script.Calls[0].Realm, "qvr");
  EXPECT_EQ(script.Calls[0].URL, server.Url("/one"));
  EXPECT_EQ(script.Calls[0].UserName, "");
  EXPECT_EQ(script.Calls[0].Password, "");
  ASSERT_EQ(http.GetClientCredentials().size(), 1u);
  EXPECT_EQ(http.GetClientCredentials()[0].Realm, "qvr");
  EXPECT_EQ(http.GetClientCredentials()[0].URL, server.Url("/one"));
  EXPECT_EQ(http.GetClientCredentials()[0].UserName, "ana");

  // The next exchange finds the pair in the store without asking again.
  EXPECT_EQ(GetText(http, server.Url("/two")), "welcome");
  EXPECT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(AuthenticationTest, StoreWithoutHandler) {
  TRawHttpServer server(GuardedAnswer);
  TRestHTTP http;
  http.SetAuthentication("ana", "pw");
  EXPECT_EQ(GetText(http, server.Url("/")), "welcome");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
  EXPECT_EQ(requests[1].Header("Authorization"), kAnaPw);
}

TEST(AuthenticationTest, LoopEndsWithThe401) {
  struct Row {
    std::string Name;
    std::string UserName;
    bool Abort;
    std::size_t Requests;
    std::size_t Calls;
  };
  const Row rows[] = {
      {"same wrong pair twice", "eve", false, 2, 2},
      {"abort", "ana", true, 1, 1},
      {"no pair", "", false, 1, 1},
  };
  for (const Row& row : rows) {
    TRawHttpServer server(GuardedAnswer);
    TRestHTTP http;
    TAuthScript script;
    script.UserName = row.UserName;
    script.Password = row.UserName.empty() ? "" : "pw";
    script.Abort = row.Abort;
    http.SetOnAuthentication(script.Event());
    TMemoryStream body;
    const auto e = Raised<EHTTPProtocolException>([&] { http.Get(server.Url("/"), body); });
    EXPECT_EQ(e.ErrorCode(), 401) << row.Name;
    EXPECT_EQ(e.Message(), "HTTP/1.1 401 Unauthorized") << row.Name;
    EXPECT_EQ(body.Bytes(), "who?") << row.Name;
    EXPECT_EQ(server.Requests().size(), row.Requests) << row.Name;
    EXPECT_EQ(script.Calls.size(), row.Calls) << row.Name;
  }
}

TEST(AuthenticationTest, AHandlerThatNeverStopsCannotLoopForEver) {
  TRawHttpServer server(GuardedAnswer);
  TRestHTTP http;
  int calls = 0;
  http.SetOnAuthentication([&](TObject*, TAuthTargetType, const std::string&, const std::string&,
                               std::string& AUser, std::string& APass, bool&,
                               TAuthPersistenceType& APersistence) {
    AUser = "guess" + std::to_string(++calls);
    APass = "x";
    APersistence = TAuthPersistenceType::Request;
  });
  TMemoryStream body;
  const auto e = Raised<ENetHTTPClientException>([&] { http.Get(server.Url("/"), body); });
  EXPECT_EQ(e.Message(), "Execution of request terminated with unknown error");
  EXPECT_EQ(server.Requests().size(), 50u);
}

TEST(AuthenticationTest, RequestPersistenceKeepsThePairOutOfTheStore) {
  TRawHttpServer server(GuardedAnswer);
  TRestHTTP http;
  TAuthScript script;
  script.Persistence = TAuthPersistenceType::Request;
  http.SetOnAuthentication(script.Event());
  EXPECT_EQ(GetText(http, server.Url("/")), "welcome");
  EXPECT_TRUE(http.GetClientCredentials().empty());
  EXPECT_EQ(GetText(http, server.Url("/")), "welcome");
  EXPECT_EQ(script.Calls.size(), 2u);
}

TEST(AuthenticationTest, PreemptiveCredentialsAreOfferedToTheHandlerFirst) {
  TRawHttpServer server(GuardedAnswer);
  TRestHTTP http;
  TAuthScript script;  // turns whatever it is offered into ana/pw
  http.SetOnAuthentication(script.Event());
  http.RequestHeaders().SetBasicAuthentication("ana", "typo");
  EXPECT_EQ(GetText(http, server.Url("/p")), "welcome");
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Realm, "");
  EXPECT_EQ(script.Calls[0].UserName, "ana");
  EXPECT_EQ(script.Calls[0].Password, "typo");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(AuthenticationTest, WrongPreemptivePairIsFollowedByTheStoreAndTheHandler) {
  TRawHttpServer server(GuardedAnswer);
  TRestHTTP http;
  http.RequestHeaders().SetBasicAuthentication("ana", "typo");
  http.SetAuthentication("bob", "x");  // wrong as well, tried once
  TAuthScript script;
  TAuthEvent scripted = script.Event();
  int offers = 0;
  http.SetOnAuthentication([&](TObject* S, TAuthTargetType T, const std::string& R,
                               const std::string& U, std::string& N, std::string& P, bool& A,
                               TAuthPersistenceType& Pe) {
    if (R.empty()) {
      ++offers;  // the preemptive offer: leave the pair as it is
      return;
    }
    scripted(S, T, R, U, N, P, A, Pe);
  });
  EXPECT_EQ(GetText(http, server.Url("/")), "welcome");
  // The request pair was refused, so the 401 goes on with the store's entry
  // (no realm: it matches "qvr"), then the handler; printf ... | base64 gave
  // the expected values.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic YW5hOnR5cG8=");
  EXPECT_EQ(requests[1].Header("Authorization"), "Basic Ym9iOng=");
  EXPECT_EQ(requests[2].Header("Authorization"), kAnaPw);
  EXPECT_EQ(script.Calls.size(), 1u);
}

TEST(AuthenticationTest, CredentialsNeverGoToAnotherOrigin) {
  TRawHttpServer other([](const TRawRequest& r) {
    if (r.HasHeader("Authorization")) return Answer("HTTP/1.1 200 OK", "leaked");
    return Answer("HTTP/1.1 401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"qvr\"\r\n");
  });
  TRawHttpServer origin([&](const TRawRequest& r) {
    if (r.Target == "/same") return Answer("HTTP/1.1 302 Found", "", "Location: /end\r\n");
    if (r.Target == "/end") return Answer("HTTP/1.1 200 OK", r.Header("Authorization"));
    return Answer("HTTP/1.1 302 Found", "", "Location: " + other.Url("/x") + "\r\n");
  });
  TRestHTTP http;
  http.RequestHeaders().SetBasicAuthentication("ana", "pw");
  http.SetAuthentication("ana", "pw");
  TAuthScript script;
  http.SetOnAuthentication(script.Event());
  // Same origin: the redirect target gets the credentials again.
  EXPECT_EQ(GetText(http, origin.Url("/same")), kAnaPw);
  // Another origin (another port): neither preemptive nor answering its 401.
  TMemoryStream body;
  const auto e = Raised<EHTTPProtocolException>([&] { http.Get(origin.Url("/away"), body); });
  EXPECT_EQ(e.ErrorCode(), 401);
  const auto seen = other.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].HasHeader("Authorization"));
}

TEST(AuthenticationTest, SessionIdNeverGoesToAnotherOrigin) {
  TRawHttpServer other([](const TRawRequest& r) {
    return Answer("HTTP/1.1 200 OK", "[" + r.Header("Pragma") + "]");
  });
  TRawHttpServer origin([&](const TRawRequest& r) {
    if (r.Target == "/same")
      return Answer("HTTP/1.1 307 Temporary Redirect", "", "Location: /end\r\n");
    if (r.Target == "/end") return Answer("HTTP/1.1 200 OK", "[" + r.Header("Pragma") + "]");
    return Answer("HTTP/1.1 302 Found", "", "Location: " + other.Url("/x") + "\r\n");
  });
  // The Pragma entry as the exchange writes it, in any letter case, and a
  // Pragma value that holds the session id among other directives.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"Pragma", "sessionid=s1"},
                                    {"PRAGMA", "no-cache, sessionid=s1"}}) {
    TRestHTTP http;
    http.RequestHeaders().SetHeader(name, value);
    EXPECT_EQ(GetText(http, origin.Url("/same")), "[" + value + "]");
    EXPECT_EQ(GetText(http, origin.Url("/away")), "[]");
  }
  for (const TRawRequest& r : other.Requests()) EXPECT_FALSE(r.HasHeader("Pragma"));
  // An ordinary Pragma without a session id is no credential and follows.
  TRestHTTP http;
  http.RequestHeaders().SetHeader("Pragma", "no-cache");
  EXPECT_EQ(GetText(http, origin.Url("/away")), "[no-cache]");
}

// ---------------------------------------------------------------------------
// Proxy

std::unique_ptr<THttpTestServer> EchoServer() {
  auto server = std::make_unique<THttpTestServer>();
  THttpTestServer* self = server.get();
  server->Server().Get(".*", [self](const httplib::Request& r, httplib::Response& a) {
    self->NoteConnection(r);
    a.set_content("echo " + r.path + " " + r.get_header_value("Cookie"), "text/plain");
  });
  server->Start();
  return server;
}

void UseProxy(TRestHTTP& AHTTP, int APort, const std::string& AUser = "",
              const std::string& APassword = "") {
  AHTTP.ProxyConnectionInfo().SetScheme("http");
  AHTTP.ProxyConnectionInfo().SetHost("127.0.0.1");
  AHTTP.ProxyConnectionInfo().SetPort(APort);
  AHTTP.ProxyConnectionInfo().SetUserName(AUser);
  AHTTP.ProxyConnectionInfo().SetPassword(APassword);
}

TEST(ProxyTest, NamedProxyCarriesEveryRequest) {
  auto server = EchoServer();
  test::TForwardProxy proxy;
  TRestHTTP http;
  UseProxy(http, proxy.Port());
  EXPECT_EQ(GetText(http, server->Url("/via")), "echo /via ");
  EXPECT_THAT(proxy.Forwarded(), ElementsAre(server->Url("/via")));
}

TEST(ProxyTest, ProxyCredentialsAreSentAsBasic) {
  auto server = EchoServer();
  test::TForwardProxy proxy("pu", "pp");
  TRestHTTP http;
  UseProxy(http, proxy.Port(), "pu", "pp");
  EXPECT_EQ(GetText(http, server->Url("/p")), "echo /p ");
  // "pu:pp" in Base64 (printf pu:pp | base64).
  EXPECT_THAT(proxy.ProxyAuthorizations(), ElementsAre("Basic cHU6cHA="));
}

TEST(ProxyTest, A407IsAnsweredThroughTheHandlerWithTheProxyAsTarget) {
  auto server = EchoServer();
  test::TForwardProxy proxy("pu", "pp");
  TRestHTTP http;
  UseProxy(http, proxy.Port());
  TAuthScript script("pu", "pp");
  http.SetOnAuthentication(script.Event());
  EXPECT_EQ(GetText(http, server->Url("/q")), "echo /q ");
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Target, TAuthTargetType::Proxy);
  EXPECT_EQ(script.Calls[0].Realm, "test proxy");
  EXPECT_THAT(proxy.ProxyAuthorizations(), ElementsAre("", "Basic cHU6cHA="));

  // Without an answer the 407 is final.
  TRestHTTP bare;
  UseProxy(bare, proxy.Port());
  TMemoryStream body;
  const auto e = Raised<EHTTPProtocolException>([&] { bare.Get(server->Url("/q"), body); });
  EXPECT_EQ(e.ErrorCode(), 407);
}

TEST(ProxyTest, A407ToATunnelRequestRunsTheSameSequence) {
  // A proxy that never opens the tunnel an https request asks for.
  TRawHttpServer proxy([](const TRawRequest&) {
    return Answer("HTTP/1.1 407 Proxy Authentication Required", "",
                  "Proxy-Authenticate: Basic realm=\"tunnel\"\r\n");
  });
  TRestHTTPS http;
  UseProxy(http, proxy.Port());
  TAuthScript script("pu", "pp");
  http.SetOnAuthentication(script.Event());
  TMemoryStream body;
  const auto e =
      Raised<EHTTPProtocolException>([&] { http.Get("https://127.0.0.1:9/secure", body); });
  EXPECT_EQ(e.ErrorCode(), 407);
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);  // the same pair again ends the sequence
  EXPECT_EQ(requests[0].Method, "CONNECT");
  EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
  EXPECT_EQ(requests[1].Header("Proxy-Authorization"), "Basic cHU6cHA=");
  ASSERT_EQ(script.Calls.size(), 2u);
  EXPECT_EQ(script.Calls[0].Target, TAuthTargetType::Proxy);
  EXPECT_EQ(script.Calls[0].Realm, "tunnel");
}

TEST(ProxyTest, ThePairThatAnsweredA407GoesOnAfterARedirect) {
  TRawHttpServer server([](const TRawRequest& r) {
    if (r.Target == "/from") return Answer("HTTP/1.1 302 Found", "", "Location: /to\r\n");
    return Answer("HTTP/1.1 200 OK", "arrived");
  });
  test::TForwardProxy proxy("pu", "pp");
  TRestHTTP http;
  UseProxy(http, proxy.Port());
  TAuthScript script("pu", "pp");
  http.SetOnAuthentication(script.Event());
  EXPECT_EQ(GetText(http, server.Url("/from")), "arrived");
  // The redirect leads to another URL, not to another proxy: the handler is
  // not asked again and the redirected request carries the same pair.
  EXPECT_EQ(script.Calls.size(), 1u);
  EXPECT_THAT(proxy.ProxyAuthorizations(), ElementsAre("", "Basic cHU6cHA=", "Basic cHU6cHA="));
}

TEST(ProxyTest, EmptyProxyHostUsesTheEnvironmentAndDirectIgnoresIt) {
  auto server = EchoServer();
  test::TForwardProxy proxy;
  test::TScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
  TRestHTTP fromEnvironment;
  EXPECT_EQ(GetText(fromEnvironment, server->Url("/env")), "echo /env ");
  EXPECT_EQ(proxy.Forwarded().size(), 1u);

  TRestHTTP direct;
  direct.ProxyConnectionInfo().SetScheme("http");
  direct.ProxyConnectionInfo().SetHost("DIRECT");
  direct.ProxyConnectionInfo().SetPort(80);
  EXPECT_EQ(GetText(direct, server->Url("/direct")), "echo /direct ");
  EXPECT_EQ(proxy.Forwarded().size(), 1u);
}

// ---------------------------------------------------------------------------
// TLS and certificates

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FCertificate = test::MakeSelfSignedCertificate(FDir.Path(), "server");
    FServer = test::MakeTlsServer(FCertificate);
    FServer->Server().Get("/", [](const httplib::Request&, httplib::Response& a) {
      a.set_content("secret", "text/plain");
    });
    FServer->Start();
  }

  test::TTempDir FDir;
  test::TTestCertificate FCertificate;
  std::unique_ptr<THttpTestServer> FServer;
};

TEST_F(TlsTest, SelfSignedCertificateIsRefusedWithoutAnEvent) {
  TRestHTTPS http;
  TMemoryStream body;
  const auto e = Raised<ENetHTTPCertificateException>([&] { http.Get(FServer->Url("/"), body); });
  EXPECT_EQ(e.Message(), "Server Certificate not accepted");
  EXPECT_FALSE(http.HasResponse());
}

TEST_F(TlsTest, AcceptingEventReachesTheServerWithTheCertificateData) {
  TRestHTTPS http;
  std::vector<TX509Certificate> seen;
  std::vector<THTTPRequestInfo> requests;
  http.SetOnValidateCertificate([&](TObject* ASender, const THTTPRequestInfo& ARequest,
                                    const TX509Certificate& ACert, bool& AAccepted) {
    EXPECT_EQ(ASender, &http);
    EXPECT_FALSE(AAccepted);
    seen.push_back(ACert);
    requests.push_back(ARequest);
    AAccepted = true;
  });
  // The later events are not asked while the first one is assigned.
  http.SetOnValidatePeerCertificate(
      [](TObject*, const TX509Certificate&, int, bool&) { ADD_FAILURE() << "second event asked"; });
  EXPECT_EQ(GetText(http, FServer->Url("/")), "secret");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].CommonName, "127.0.0.1");
  EXPECT_THAT(seen[0].Subject, HasSubstr("CN = 127.0.0.1"));
  EXPECT_EQ(seen[0].Subject, seen[0].Issuer);
  EXPECT_THAT(seen[0].Encoded, StartsWith("-----BEGIN CERTIFICATE-----"));
  EXPECT_FALSE(seen[0].NotAfter.empty());
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].URL, FServer->Url("/"));
}

TEST(TlsPinningTest, TheRetryAcceptsOnlyTheCertificateTheEventAccepted) {
  test::TTempDir dir;
  const auto a = test::MakeSelfSignedCertificate(dir.Path(), "a");
  const auto b = test::MakeSelfSignedCertificate(dir.Path(), "b");
  struct Row {
    std::vector<test::TTestCertificate> Presented;
    bool Reached;
  };
  // The first handshake shows the event A; the retry meets A again, or B.
  const Row rows[] = {{{a, a}, true}, {{a, b}, false}};
  for (const Row& row : rows) {
    auto server = test::MakeTlsServerPresenting(row.Presented);
    std::vector<std::string> authorizations;
    server->Server().Get("/", [&](const httplib::Request& r, httplib::Response& res) {
      authorizations.push_back(r.get_header_value("Authorization"));
      res.set_content("secret", "text/plain");
    });
    server->Start();
    TRestHTTPS http;
    http.RequestHeaders().SetBasicAuthentication("ana", "pw");
    int asked = 0;
    http.SetOnValidateCertificate(
        [&](TObject*, const THTTPRequestInfo&, const TX509Certificate&, bool& AAccepted) {
          ++asked;
          AAccepted = true;
        });
    TMemoryStream body;
    if (row.Reached) {
      http.Get(server->Url("/"), body);
      EXPECT_EQ(body.Bytes(), "secret");
      EXPECT_EQ(authorizations.size(), 1u);
    } else {
      const auto e =
          Raised<ENetHTTPCertificateException>([&] { http.Get(server->Url("/"), body); });
      EXPECT_EQ(e.Message(), "Server Certificate not accepted");
      // Nothing, and no credentials, went over the other certificate.
      EXPECT_TRUE(authorizations.empty());
    }
    EXPECT_EQ(asked, 1);
  }
}

// The reasons to retry meet: a certificate accepted, a 401 answered over
// it, a redirect. The answer to a challenge is held to the certificate the
// event accepted without asking again; a redirect verifies the new URL again.
TEST(TlsRetryTest, AcceptedCertificateHoldsForTheChallengeAndIsAskedAgainAfterARedirect) {
  test::TTempDir dir;
  auto server = test::MakeTlsServer(test::MakeSelfSignedCertificate(dir.Path(), "server"));
  server->Server().Get("/guarded", [](const httplib::Request& r, httplib::Response& a) {
    if (r.get_header_value("Authorization") != kAnaPw) {
      a.status = 401;
      a.set_header("WWW-Authenticate", "Basic realm=\"qvr\"");
      return;
    }
    a.set_content("welcome", "text/plain");
  });
  server->Server().Get(
      "/moved", [](const httplib::Request&, httplib::Response& a) { a.set_redirect("/guarded"); });
  server->Start();
  struct Row {
    std::string Path;
    std::vector<std::string> Asked;  // the URL of each certificate event
  };
  const Row rows[] = {
      {"/guarded", {server->Url("/guarded")}},
      {"/moved", {server->Url("/moved"), server->Url("/guarded")}},
  };
  for (const Row& row : rows) {
    TRestHTTPS http;
    http.SetAuthentication("ana", "pw");
    std::vector<std::string> asked;
    http.SetOnValidateCertificate(
        [&](TObject*, const THTTPRequestInfo& ARequest, const TX509Certificate&, bool& AAccepted) {
          asked.push_back(ARequest.URL);
          AAccepted = true;
        });
    EXPECT_EQ(GetText(http, server->Url(row.Path)), "welcome") << row.Path;
    EXPECT_EQ(asked, row.Asked) << row.Path;
  }
}

TEST_F(TlsTest, PeerEventsAskedInTurnWithDepthAndError) {
  {
    TRestHTTPS http;
    int calls = 0;
    http.SetOnValidatePeerCertificate(
        [&](TObject*, const TX509Certificate&, int ADepth, bool& AOk) {
          ++calls;
          EXPECT_EQ(ADepth, 0);
          EXPECT_FALSE(AOk);  // refuses
        });
    http.SetOnValidatePeerCertificateErr([](TObject*, const TX509Certificate&, int, int, bool&) {
      ADD_FAILURE() << "third event asked";
    });
    TMemoryStream body;
    const auto e = Raised<ENetHTTPCertificateException>([&] { http.Get(FServer->Url("/"), body); });
    EXPECT_EQ(e.Message(), "Server Certificate not accepted");
    EXPECT_EQ(calls, 1);
  }
  {
    TRestHTTPS http;
    http.SetOnValidatePeerCertificateErr(
        [&](TObject*, const TX509Certificate&, int ADepth, int AError, bool& AOk) {
          EXPECT_EQ(ADepth, 0);
          EXPECT_EQ(AError, 0);
          AOk = true;
        });
    EXPECT_EQ(GetText(http, FServer->Url("/")), "secret");
  }
}

TEST_F(TlsTest, ChosenTlsVersions) {
  for (THTTPSecureProtocols set :
       {THTTPSecureProtocols{THTTPSecureProtocol::TLS12},
        THTTPSecureProtocols{THTTPSecureProtocol::TLS13},
        THTTPSecureProtocols{THTTPSecureProtocol::TLS12, THTTPSecureProtocol::TLS13}}) {
    TRestHTTPS http;
    http.SetSecureProtocols(set);
    http.SetOnValidateCertificate(
        [](TObject*, const THTTPRequestInfo&, const TX509Certificate&, bool& A) { A = true; });
    EXPECT_EQ(GetText(http, FServer->Url("/")), "secret");
  }
}

TEST(TlsVersionTest, OnlyTheChosenVersionsAreSpoken) {
  test::TTempDir dir;
  auto server = test::MakeTlsServer(test::MakeSelfSignedCertificate(dir.Path(), "server"), "",
                                    TLS1_2_VERSION);
  server->Server().Get("/", [](const httplib::Request&, httplib::Response& a) {
    a.set_content("old", "text/plain");
  });
  server->Start();
  const auto accept = [](TObject*, const THTTPRequestInfo&, const TX509Certificate&, bool& A) {
    A = true;
  };
  TRestHTTPS tls12;
  tls12.SetSecureProtocols({THTTPSecureProtocol::TLS12});
  tls12.SetOnValidateCertificate(accept);
  EXPECT_EQ(GetText(tls12, server->Url("/")), "old");

  TRestHTTPS tls13;  // the server stops at TLS 1.2
  tls13.SetSecureProtocols({THTTPSecureProtocol::TLS13});
  tls13.SetOnValidateCertificate(accept);
  TMemoryStream body;
  const auto e = Raised<ENetHTTPClientException>([&] { tls13.Get(server->Url("/"), body); });
  EXPECT_THAT(e.Message(), StartsWith("Error sending data: (35) "));
}

// A TLS server that accepts only clients with the certificate "client".
class ClientCertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto server = test::MakeSelfSignedCertificate(FDir.Path(), "server");
    std::filesystem::create_directories(FData.Path() + "/QVR/certificados");
    FClient = test::MakeSelfSignedCertificate(FDir.Path(), "client", "qvr client");
    FServer = test::MakeTlsServer(server, FClient.CertificateFile);
    FServer->Server().Get("/", [](const httplib::Request&, httplib::Response& a) {
      a.set_content("member", "text/plain");
    });
    FServer->Start();
    FDataHome = std::make_unique<test::TScopedEnv>("XDG_DATA_HOME", FData.Path());
    FHTTP.SetOnValidateCertificate(
        [](TObject*, const THTTPRequestInfo&, const TX509Certificate&, bool& A) { A = true; });
  }
  void InstallClientCertificate(const test::TTestCertificate& ACertificate,
                                const std::string& AName) {
    const std::string folder = FData.Path() + "/QVR/certificados/";
    std::filesystem::copy_file(ACertificate.CertificateFile, folder + AName + ".crt");
    std::filesystem::copy_file(ACertificate.KeyFile, folder + AName + ".key");
  }

  test::TTempDir FDir;
  test::TTempDir FData;
  test::TTestCertificate FClient;
  std::unique_ptr<THttpTestServer> FServer;
  std::unique_ptr<test::TScopedEnv> FDataHome;
  TRestHTTPS FHTTP;
};

TEST_F(ClientCertificateTest, NoCandidateMeansEmptyCertificateList) {
  // A certificate of another issuer is no candidate either.
  InstallClientCertificate(test::MakeSelfSignedCertificate(FDir.Path(), "stranger", "stranger"),
                           "stranger");
  TMemoryStream body;
  const auto e = Raised<ENetHTTPCertificateException>([&] { FHTTP.Get(FServer->Url("/"), body); });
  EXPECT_EQ(e.Message(), "Empty certificate list");
}

TEST_F(ClientCertificateTest, CandidatesWithoutAChoiceMeanUnspecifiedCertificate) {
  InstallClientCertificate(FClient, "mine");
  TMemoryStream body;
  auto e = Raised<ENetHTTPCertificateException>([&] { FHTTP.Get(FServer->Url("/"), body); });
  EXPECT_EQ(e.Message(), "Unspecified certificate from client");

  FHTTP.SetOnSelectClientCertificate([](TObject*, const THTTPRequestInfo&,
                                        const std::vector<TX509Certificate>&,
                                        int& AIndex) { EXPECT_EQ(AIndex, -1); });
  e = Raised<ENetHTTPCertificateException>([&] { FHTTP.Get(FServer->Url("/"), body); });
  EXPECT_EQ(e.Message(), "Unspecified certificate from client");
}

TEST_F(ClientCertificateTest, ChosenCandidateIsPresented) {
  InstallClientCertificate(FClient, "mine");
  std::vector<TX509Certificate> offered;
  FHTTP.SetOnSelectClientCertificate([&](TObject*, const THTTPRequestInfo& ARequest,
                                         const std::vector<TX509Certificate>& AList, int& AIndex) {
    EXPECT_EQ(ARequest.URL, FServer->Url("/"));
    offered = AList;
    AIndex = 0;
  });
  EXPECT_EQ(GetText(FHTTP, FServer->Url("/")), "member");
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].CommonName, "qvr client");
  EXPECT_THAT(offered[0].CertificateFile, HasSubstr("mine.crt"));
  EXPECT_THAT(offered[0].KeyFile, HasSubstr("mine.key"));
}

// ---------------------------------------------------------------------------
// Time-outs, failures, connection reuse

TEST(TimeoutTest, StalledServerEndsWithinTheReadTimeout) {
  TRawHttpServer* self = nullptr;
  TRawHttpServer silent([&](const TRawRequest&) {
    self->WaitForStop();
    return std::string();
  });
  self = &silent;
  TRestHTTP http;
  http.SetReadTimeout(300);
  TMemoryStream body;
  const auto start = std::chrono::steady_clock::now();
  const auto e = Raised<ENetHTTPClientException>([&] { http.Get(silent.Url("/"), body); });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.Message(), "Error receiving data: (28) Timeout was reached");
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(TimeoutTest, SlowSteadyDownloadIsNotCut) {
  THttpTestServer server;
  server.Server().Get("/slow", [](const httplib::Request&, httplib::Response& a) {
    auto sent = std::make_shared<int>(0);
    a.set_chunked_content_provider("text/plain", [sent](size_t, httplib::DataSink& ASink) {
      if (*sent == 10) {
        ASink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ++*sent;
      return ASink.write("x", 1);
    });
  });
  server.Start();
  TRestHTTP http;
  // Half the second the whole answer takes, five times the gap between bytes.
  http.SetReadTimeout(500);
  EXPECT_EQ(GetText(http, server.Url("/slow")), "xxxxxxxxxx");
}

TEST(FailureTest, ClosedPortIsASendingError) {
  TRestHTTP http;
  TMemoryStream body;
  const auto e = Raised<ENetHTTPClientException>(
      [&] { http.Get("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/", body); });
  EXPECT_THAT(e.Message(), StartsWith("Error sending data: (7) "));
}

TEST(FailureTest, ConnectionDroppedWithoutAnswerIsAReceivingError) {
  TRawHttpServer server([](const TRawRequest&) { return std::string(); });
  TRestHTTP http;
  TMemoryStream body;
  const auto e = Raised<ENetHTTPClientException>([&] { http.Get(server.Url("/"), body); });
  EXPECT_THAT(e.Message(), StartsWith("Error receiving data: ("));
}

TEST(FailureTest, BodyCutShortIsAReadingError) {
  TRawHttpServer server([](const TRawRequest&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
  });
  TRestHTTP http;
  TMemoryStream body;
  const auto e = Raised<ENetHTTPResponseException>([&] { http.Get(server.Url("/"), body); });
  EXPECT_THAT(e.Message(), StartsWith("Error reading data: (18) "));
}

// A kept-alive connection that closes after a whole request went out and
// before any answer: the server may have carried the request out. A request
// that may be repeated goes again on a new connection; one whose repetition
// could change data twice (an upload stored twice) is not sent again, and
// the caller hears that no answer came.
TEST(ConnectionReuseTest, AnUnansweredRequestIsSentAgainOnlyWhenRepeatable) {
  const struct {
    const char* Verb;
    const char* Body;
    bool SentAgain;
  } kCases[] = {
      {"GET", "", true},     {"POST", "{\"a\":1}", false}, {"POST", "", false},
      {"PUT", "{}", false},  {"PATCH", "{}", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.Verb) + " with the body \"" + c.Body + "\"");
    std::atomic<int> seen{0};
    // The first request is answered and its connection kept; the second is
    // read whole and its connection closed without a byte; any later one is
    // answered.
    TRawHttpServer server([&](const TRawRequest&) {
      return ++seen == 2 ? std::string() : Answer("HTTP/1.1 200 OK", "ok");
    });
    TRestHTTP http;
    TMemoryStream first;
    http.Get(server.Url("/first"), first);
    TMemoryStream source, answer;
    source.Write(std::string_view(c.Body));
    source.SetPosition(0);
    if (c.SentAgain) {
      Send(http, c.Verb, server.Url("/second"), source, answer);
      EXPECT_EQ(answer.Bytes(), "ok");
      EXPECT_EQ(server.Requests().size(), 3u);
    } else {
      const auto e = Raised<ENetHTTPClientException>(
          [&] { Send(http, c.Verb, server.Url("/second"), source, answer); });
      EXPECT_THAT(e.Message(), StartsWith("Error receiving data: ("));
      EXPECT_THAT(e.Message(), HasSubstr("not sent again"));
      EXPECT_EQ(server.Requests().size(), 2u);
      // The object goes on: the next request is sent as usual.
      EXPECT_EQ(GetText(http, server.Url("/third")), "ok");
    }
  }
}

// A gateway that could not reach its server may close the connection it
// answered on only when the next request arrives (haproxy does after its
// 502), which would fail that request unanswered: after a gateway's
// failure the next request goes on a new connection; after a server's own
// failure the connection is kept.
TEST(ConnectionReuseTest, AGatewaysFailureEndsTheUseOfItsConnection) {
  const struct {
    int Status;
    std::size_t Connections;
  } kCases[] = {{502, 2}, {503, 2}, {504, 2}, {500, 1}, {404, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Status);
    THttpTestServer server;
    server.Server().Get(".*", [&](const httplib::Request& r, httplib::Response& a) {
      server.NoteConnection(r);
      if (r.path == "/fails") a.status = c.Status;
      a.set_content("x", "text/plain");
    });
    server.Start();
    TRestHTTP http;
    TMemoryStream body;
    Raised<EHTTPProtocolException>([&] { http.Get(server.Url("/fails"), body); });
    EXPECT_EQ(GetText(http, server.Url("/then")), "x");
    EXPECT_EQ(GetText(http, server.Url("/and")), "x");
    EXPECT_EQ(server.ConnectionCount(), c.Connections);
  }
}

TEST(ConnectionReuseTest, OneConnectionServesManySequentialRequests) {
  auto server = EchoServer();
  TRestHTTP http;
  http.RequestHeaders().SetHeader("Connection", "Keep-Alive");
  for (int i = 0; i < 50; ++i) ASSERT_EQ(GetText(http, server->Url("/n")), "echo /n ");
  EXPECT_EQ(server->ConnectionCount(), 1u);

  // After Disconnect each request asks the server to close its connection:
  // the first still uses the open one, the next two need new ones.
  http.Disconnect();
  for (int i = 0; i < 3; ++i) GetText(http, server->Url("/n"));
  EXPECT_EQ(server->ConnectionCount(), 3u);
}

}  // namespace
}  // namespace qvr::rest
