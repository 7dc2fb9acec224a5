// Several qvr-server instances on one PostgreSQL database share what a
// client relies on: its session and its cached items are found through any
// instance, expiry and the bounds of the cache area hold across them, and a
// change made through one reaches the encoded lists of the other. The
// cache area's and the sessions' rules are also run as units, the same
// table against the memory and the PostgreSQL implementation. The health
// check answers without credentials; the user commands work on the shared
// database.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "rest/RestExceptions.h"
#include "rest/json/JSONText.h"
#include "server/PostgresAttendanceStore.h"
#include "server/ServerCalls.h"
#include "server/ServerErrors.h"
#include "server/StoreUnderTest.h"
#include "support/ProgramRun.h"
#include "support/RawClient.h"
#include "support/ServerProcess.h"

namespace qvr::test {
namespace {

using rest::TJSONValue;

// The status of ARequest through AClient (200, or the refusal's).
int StatusOf(const std::function<void()>& ACall) {
  try {
    ACall();
    return 200;
  } catch (const rest::TRestProtocolException& AError) {
    return AError.Status();
  }
}

// Whether both staff lists of AClient show ANombre for the employee
// ACodigo (1001 and on, in order) within a few seconds.
bool ListsShow(TServerClient& AClient, int ACodigo, const std::string& ANombre) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    bool shown = true;
    for (const auto& request : {calls::ListaPersonalParcial(), calls::ListaPersonalCompleta()}) {
      try {
        const auto list = UnmarshalList(*AClient.Result(request));
        auto& personal = list->DataSet(0);
        personal.SetRecNo(ACodigo - 1000);
        shown = shown && personal.FieldByName("Codigo").AsInteger() == ACodigo &&
                personal.FieldByName("Nombre").AsString() == ANombre;
      } catch (const rest::TRestProtocolException& AError) {
        // A connection the database's restart broke is 503 once.
        if (AError.Status() != 503) throw;
        shown = false;
      }
    }
    if (shown) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---------------------------------------------------------------------------
// Two instances on one database.

class TwoInstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TPostgresCluster::Installed()) GTEST_SKIP() << TPostgresCluster::kMissing;
  }
  // Two instances on a new database, with AArgs besides.
  void StartBoth(std::vector<std::string> AArgs = {}) {
    Url = SharedCluster().CreateDatabase();
    AArgs.insert(AArgs.begin(), {"--database", Url});
    First = std::make_unique<TServerProcess>(AArgs);
    Second = std::make_unique<TServerProcess>(AArgs);
  }
  std::string Url;
  std::unique_ptr<TServerProcess> First, Second;
};

TEST_F(TwoInstancesTest, ASessionAndItsCachedItemsAreFoundThroughEitherInstance) {
  StartBoth();
  TServerClient client(First->Port());
  const auto answer = client.Call(calls::InfoEmpleado(1005), true);
  const std::string item = StringOf(answer->AsObject()->GetValue("result")->AsArray()->Items(0));
  ASSERT_FALSE(item.empty());
  const std::string command = item.substr(0, item.rfind('/'));

  // The next request reaches the other instance, with the same session.
  client.Connection().SetPort(Second->Port());
  const auto value = client.CacheRequest("GET", item);
  ASSERT_TRUE(value);
  EXPECT_EQ(rest::WriteJSON(*value->AsObject()->GetValue("result")->AsObject()->GetValue("Codigo")),
            "1005");
  const auto described = client.CacheRequest("GET", command);
  EXPECT_NE(rest::WriteJSON(*described).find("\"TQVRServerMethods.InfoEmpleado\""),
            std::string::npos);
  // Command numbers are unique across the instances: one made through the
  // second is another.
  const auto other = client.Call(calls::InfoEmpleado(1006), true);
  EXPECT_NE(StringOf(other->AsObject()->GetValue("result")->AsArray()->Items(0)), item);

  // Deleted through the second, gone for the first.
  client.CacheRequest("DELETE", command);
  client.Connection().SetPort(First->Port());
  EXPECT_EQ(StatusOf([&] { client.CacheRequest("GET", item); }), 404);

  // Another client's session does not see them, through either instance.
  TServerClient stranger(Second->Port(), "caja1");
  stranger.Result(calls::EchoString("x"));
  EXPECT_EQ(StatusOf([&] {
              stranger.CacheRequest(
                  "GET", StringOf(other->AsObject()->GetValue("result")->AsArray()->Items(0)));
            }),
            404);
}

TEST_F(TwoInstancesTest, AChangeThroughOneInstanceReachesTheListsOfTheOther) {
  StartBoth();
  TServerClient first(First->Port()), second(Second->Port());
  // The second encodes and keeps its list first.
  const auto before = UnmarshalList(*second.Result(calls::ListaPersonalParcial()));
  ASSERT_EQ(before->DataSet(0).RecordCount(), 300);
  ASSERT_EQ(first.Result(calls::ActualizarEmpleado(R"({"Codigo":1003,"Nombre":"Iñaki"})"))->Kind(),
            TJSONValue::TKind::True);
  // The second hears of the change when it commits; a list asked for in
  // the moment the notification takes may still be the old one.
  EXPECT_TRUE(ListsShow(second, 1003, "Iñaki"));
}

// The other instances hear of changes through a connection of their own to
// the database; when the database restarts they connect again, and until
// then they ask the database on every list.
TEST_F(TwoInstancesTest, ChangesReachTheOtherInstanceAfterTheDatabaseRestarted) {
  StartBoth();
  TServerClient first(First->Port()), second(Second->Port());
  // The second keeps its lists, and listens, before the restart.
  ASSERT_EQ(UnmarshalList(*second.Result(calls::ListaPersonalParcial()))->DataSet(0).RecordCount(),
            300);
  SharedCluster().Stop();
  SharedCluster().Start();
  // The first change after the restart, as soon as the database answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool changed = false;
  while (!changed && std::chrono::steady_clock::now() < deadline) {
    try {
      changed =
          first.Result(calls::ActualizarEmpleado(R"({"Codigo":1003,"Nombre":"Tras"})"))->Kind() ==
          TJSONValue::TKind::True;
    } catch (const rest::TRestProtocolException&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(changed);
  EXPECT_TRUE(ListsShow(second, 1003, "Tras"));
  // And the next, heard through the new connection.
  ASSERT_EQ(first.Result(calls::ActualizarEmpleado(R"({"Codigo":1003,"Nombre":"Luego"})"))->Kind(),
            TJSONValue::TKind::True);
  EXPECT_TRUE(ListsShow(second, 1003, "Luego"));
}

TEST_F(TwoInstancesTest, ASessionExpiresForEveryInstance) {
  StartBoth({"--session-timeout", "3"});
  // Each instance verifies kiosco's password once (Argon2id, slow on a busy
  // machine) before the session's clock runs.
  for (const int port : {First->Port(), Second->Port()}) {
    TServerClient(port).Result(calls::EchoString("warm"));
  }
  TServerClient client(First->Port());
  client.Result(calls::EchoString("x"));
  // Used through the other within the time-out: renewed for both.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  client.Connection().SetPort(Second->Port());
  EXPECT_EQ(StatusOf([&] { client.Result(calls::EchoString("y")); }), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  client.Connection().SetPort(First->Port());
  EXPECT_EQ(StatusOf([&] { client.Result(calls::EchoString("z")); }), 200);
  // Idle beyond it: expired wherever it is asked for.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  client.Connection().SetPort(Second->Port());
  try {
    client.Result(calls::EchoString("late"));
    ADD_FAILURE() << "an expired session was honoured";
  } catch (const rest::TRestProtocolException& AError) {
    EXPECT_EQ(AError.Status(), 403);
    EXPECT_NE(AError.ResponseText().find("\"SessionExpired\""), std::string::npos);
  }
}

TEST_F(TwoInstancesTest, TheBoundsOfTheCacheAreaHoldAcrossInstances) {
  StartBoth({"--cache-commands", "2"});
  TServerClient client(First->Port());
  std::vector<std::string> items;
  for (int i = 0; i < 3; ++i) {
    // Alternating instances, one session.
    client.Connection().SetPort(i % 2 == 0 ? First->Port() : Second->Port());
    const auto answer = client.Call(calls::InfoEmpleado(1001 + i), true);
    items.push_back(StringOf(answer->AsObject()->GetValue("result")->AsArray()->Items(0)));
  }
  for (const int port : {First->Port(), Second->Port()}) {
    client.Connection().SetPort(port);
    EXPECT_EQ(StatusOf([&] { client.CacheRequest("GET", items[0]); }), 404) << port;
    EXPECT_EQ(StatusOf([&] { client.CacheRequest("GET", items[1]); }), 200) << port;
    EXPECT_EQ(StatusOf([&] { client.CacheRequest("GET", items[2]); }), 200) << port;
  }
}

TEST_F(TwoInstancesTest, UploadsThroughBothInstancesAreStoredOnceEach) {
  StartBoth();
  TServerClient first(First->Port()), second(Second->Port());
  for (int i = 0; i < 10; ++i) {
    TServerClient& client = i % 2 == 0 ? first : second;
    const auto list = AttendanceList(2, 5, 1 + i * 10);
    ASSERT_EQ(client
                  .Result(calls::SubirAsistencia("reloj" + std::to_string(i) + ".dat",
                                                 MarshalList(*list)))
                  ->Kind(),
              TJSONValue::TKind::True);
  }
  EXPECT_EQ(SharedCluster().One(Url, "SELECT count(*), count(DISTINCT codigo) FROM asistencia"),
            "100|100");
  EXPECT_EQ(SharedCluster().One(Url, "SELECT count(DISTINCT archivo) FROM asistencia"), "10");
}

// ---------------------------------------------------------------------------
// The health check, on both stores.

class HealthTest : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override {
    if (!StoreAvailable(GetParam())) GTEST_SKIP() << StoreMissing(GetParam());
  }
};

TEST_P(HealthTest, AnswersWithoutCredentialsOrSession) {
  TServerProcess server(StoreArgs(GetParam()));
  const struct {
    const char* Method;
    int Status;
  } kCases[] = {{"GET", 200}, {"POST", 405}, {"DELETE", 405}};
  for (const auto& c : kCases) {
    TRawClient raw(server.Port());
    ASSERT_TRUE(raw.Send(TRawClient::Request(server.Port(), "/health", c.Method)));
    const auto answer = raw.Read();
    ASSERT_TRUE(answer) << c.Method;
    EXPECT_EQ(answer->Status, c.Status) << c.Method;
    EXPECT_EQ(answer->Header("pragma"), "") << "the health check opens no session";
    if (c.Status == 200) {
      EXPECT_EQ(answer->Body, R"({"status":"ok"})");
    }
  }
  // Other paths still need credentials.
  TRawClient raw(server.Port());
  ASSERT_TRUE(
      raw.Send(TRawClient::Request(server.Port(), "/rpc/rest/TQVRServerMethods/EchoString/x/")));
  EXPECT_EQ(raw.Read()->Status, 401);
}

INSTANTIATE_TEST_SUITE_P(Stores, HealthTest, AllStores(), StoreName);

// ---------------------------------------------------------------------------
// The user commands on the shared database.

TEST(SharedUsersTest, UserCommandsChangeTheUsersOfEveryInstance) {
  if (!TPostgresCluster::Installed()) GTEST_SKIP() << TPostgresCluster::kMissing;
  const std::string url = SharedCluster().CreateDatabase();
  const auto user = [&](std::vector<std::string> AArgs, const std::string& AInput = "") {
    AArgs.insert(AArgs.begin(), "user");
    AArgs.insert(AArgs.end(), {"--database", url});
    TProgramOptions options;
    options.Input = AInput;
    return RunProgram(TServerProcess::ExecutablePath(), AArgs, options);
  };
  // No database yet: a command never makes one.
  const auto missing = user({"list"});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("There is no qvr-server database at " + url), std::string::npos)
      << missing.Err;

  TServerProcess first({"--database", url}), second({"--database", url});
  const auto added = user({"add", "ana", "--nombre", "Ana Ruiz"}, "s3creta\n");
  ASSERT_EQ(added.Status, 0) << added.Err;
  EXPECT_EQ(added.Out, "Added the user ana\n");
  EXPECT_EQ(user({"add", "ana"}, "x\n").Status, 1);
  const auto listed = user({"list"});
  EXPECT_EQ(listed.Out,
            "ana\tAna Ruiz\tpassword\ncaja1\tCaja 1\tempty password\n"
            "kiosco\tKiosco de fichaje\tempty password\n");

  for (const int port : {first.Port(), second.Port()}) {
    TServerClient ana(port, "ana");
    ana.Connection().SetPassword("s3creta");
    EXPECT_EQ(StringOf(ana.Result(calls::EchoString("hola")).get()), "hola") << port;
  }
  ASSERT_EQ(user({"remove", "ana"}).Status, 0);
  EXPECT_EQ(user({"remove", "ana"}).Status, 1);
  for (const int port : {first.Port(), second.Port()}) {
    TServerClient ana(port, "ana");
    ana.Connection().SetPassword("s3creta");
    EXPECT_EQ(StatusOf([&] { ana.Result(calls::EchoString("hola")); }), 401) << port;
  }
  // A password on the command line would show in the process list.
  const auto refused = RunProgram(TServerProcess::ExecutablePath(),
                                  {"--database", "postgresql://qvr:secreto@127.0.0.1/x"});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_EQ(refused.Err.find("secreto"), std::string::npos);
  EXPECT_NE(refused.Err.find("takes no password"), std::string::npos) << refused.Err;
}

// ---------------------------------------------------------------------------
// The cache area's and the sessions' rules as units, on both implementations.

class SharedStateTest : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override {
    if (!StoreAvailable(GetParam())) GTEST_SKIP() << StoreMissing(GetParam());
    if (GetParam() == TStoreKind::Postgres) {
      server::TStoreSettings settings;
      settings.Database = SharedCluster().CreateDatabase();
      settings.SeedEmployees = 0;
      Store = std::make_unique<server::TPostgresAttendanceStore>(settings);
    }
  }
  std::unique_ptr<server::TCacheArea> Area(std::size_t APerSession, std::size_t ABytes) {
    if (Store) return Store->MakeCacheArea(APerSession, ABytes);
    return std::make_unique<server::TMemoryCacheArea>(APerSession, ABytes);
  }
  std::unique_ptr<server::TSessionStore> Sessions(std::chrono::milliseconds ATimeout,
                                                  std::size_t AMax,
                                                  server::TSessionStore::TDropEvent AOnDrop) {
    if (Store) return Store->MakeSessionStore(ATimeout, AMax, std::move(AOnDrop));
    return std::make_unique<server::TMemorySessionStore>(ATimeout, AMax, std::move(AOnDrop));
  }
  std::unique_ptr<server::TAttendanceStore> Store;
};

server::TMethodAnswer AnswerOf(const std::string& AValue) {
  return server::MakeAnswerFromText(AValue);
}

TEST_P(SharedStateTest, TheCacheAreaIsBoundedPerSessionAndInTotal) {
  const auto area = Area(2, 100);
  const auto a1 = area->Store("A", "m", "[]", AnswerOf("\"1\""));
  const auto a2 = area->Store("A", "m", "[]", AnswerOf("\"2\""));
  const auto b1 = area->Store("B", "m", "[]", AnswerOf("\"3\""));
  const auto a3 = area->Store("A", "m", "[]", AnswerOf("\"4\""));
  EXPECT_FALSE(area->Value("A", a1[0]));  // the session's oldest went
  EXPECT_EQ(area->Value("A", a3[0])->Text, "\"4\"");
  EXPECT_EQ(area->Value("B", b1[0])->Text, "\"3\"");
  EXPECT_FALSE(area->Value("B", a2[0]));  // not B's
  EXPECT_EQ(area->Bytes(), 3u * 6u);      // "[]", "m" and "1" in quotes, each
  EXPECT_EQ(area->CommandCount(), 3u);

  // 60 bytes more push the oldest commands of any session out.
  const auto big = area->Store("B", "m", "[]", AnswerOf("\"" + std::string(80, 'x') + "\""));
  EXPECT_LE(area->Bytes(), 100u);
  EXPECT_TRUE(area->Value("B", big[0]));
  EXPECT_FALSE(area->Value("A", a2[0]));

  try {
    area->Store("A", "m", "[]", AnswerOf("\"" + std::string(200, 'x') + "\""));
    ADD_FAILURE() << "a value larger than the area was kept";
  } catch (const server::EHttpError& AError) {
    EXPECT_EQ(AError.Status(), 507);
  }
  area->DropSessions({"A", "B"});
  EXPECT_EQ(area->CommandCount(), 0u);
  EXPECT_EQ(area->Bytes(), 0u);
}

TEST_P(SharedStateTest, CachePathsThatNameNothingAreNotFound) {
  const auto area = Area(4, 1000);
  const auto paths = area->Store("A", "TQVRServerMethods.EchoString", "[\"x\"]", AnswerOf("\"x\""));
  const std::string command = paths[0].substr(0, paths[0].find('/'));
  // The JSON writer escapes "/".
  EXPECT_EQ(*area->Command("A", command),
            "{\"command\":\"TQVRServerMethods.EchoString\",\"parameters\":[\"x\"],\"items\":[\"" +
                command + "\\/0\"]}");
  for (const char* path : {"", "/", "x/0", "-1/0", "99999999999999999999/0",
                           "9223372036854775808/0", "1/99999999999999999999", "1/-1", "1//0"}) {
    EXPECT_FALSE(area->Value("A", path)) << path;
  }
  for (const char* path : {"", "x", "-1", "99999999999999999999", "9223372036854775808"}) {
    EXPECT_FALSE(area->Command("A", path)) << path;
    EXPECT_FALSE(area->Delete("A", path)) << path;
  }
  EXPECT_FALSE(area->Value("B", paths[0]));
  EXPECT_FALSE(area->Delete("B", command));
  EXPECT_TRUE(area->Delete("A", command));
  EXPECT_FALSE(area->Value("A", paths[0]));
}

TEST_P(SharedStateTest, IdleSessionsExpireAndTheirDataGoes) {
  std::vector<std::string> dropped;
  const auto store =
      Sessions(std::chrono::milliseconds(300), 100, [&](const std::vector<std::string>& AIds) {
        dropped.insert(dropped.end(), AIds.begin(), AIds.end());
      });
  const std::string kept = store->Create("kiosco");
  const std::string idle = store->Create("kiosco");
  EXPECT_NE(kept, idle);
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ASSERT_EQ(store->Touch(kept, "kiosco"), server::TSessionStore::TLookup::Found);
  }
  EXPECT_EQ(store->Touch(idle, "kiosco"), server::TSessionStore::TLookup::Unknown);
  store->Sweep();
  EXPECT_EQ(dropped, std::vector<std::string>{idle});
  EXPECT_EQ(store->Touch(kept, "caja1"), server::TSessionStore::TLookup::OtherUser);
  EXPECT_EQ(store->Count(), 1u);
  // Ids a client may send that no session has.
  for (const char* id : {"", "0123", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
                         "0123456789ABCDEF0123456789ABCDEF", "'; DROP TABLE sesiones; --"}) {
    EXPECT_EQ(store->Touch(id, "kiosco"), server::TSessionStore::TLookup::Unknown) << id;
  }
}

TEST_P(SharedStateTest, BeyondTheBoundTheLeastRecentlyUsedSessionGoes) {
  std::vector<std::string> dropped;
  const auto store =
      Sessions(std::chrono::minutes(1), 3, [&](const std::vector<std::string>& AIds) {
        dropped.insert(dropped.end(), AIds.begin(), AIds.end());
      });
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(store->Create("kiosco"));
    // The database's clock tells them apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string fourth = store->Create("kiosco");
  EXPECT_EQ(dropped, std::vector<std::string>{ids[0]});
  EXPECT_EQ(store->Touch(ids[0], "kiosco"), server::TSessionStore::TLookup::Unknown);
  EXPECT_EQ(store->Touch(fourth, "kiosco"), server::TSessionStore::TLookup::Found);
  EXPECT_EQ(store->Count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedStateTest, AllStores(), StoreName);

}  // namespace
}  // namespace qvr::test
