// Parsing the command line of qvr-server; see ServerOptions.h.
#include "server/ServerOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/ComputerInfo.h"

namespace qvr::server {

namespace {

long long ParseCount(const std::string& AOption, const std::string& AText, long long AMin,
                     long long AMax) {
  if (AText.empty() || AText.size() > 18 ||
      AText.find_first_not_of("0123456789") != std::string::npos) {
    throw EServerOptionsError(AOption + " needs a whole number, not '" + AText + "'");
  }
  const long long value = std::stoll(AText);
  if (value < AMin || value > AMax) {
    throw EServerOptionsError(AOption + " must be between " + std::to_string(AMin) + " and " +
                              std::to_string(AMax));
  }
  return value;
}

// A size in bytes, with an optional K, M or G suffix (binary multiples).
std::size_t ParseSize(const std::string& AOption, const std::string& AText) {
  std::string digits = AText;
  long long factor = 1;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k':
        factor = 1LL << 10;
        digits.pop_back();
        break;
      case 'M':
      case 'm':
        factor = 1LL << 20;
        digits.pop_back();
        break;
      case 'G':
      case 'g':
        factor = 1LL << 30;
        digits.pop_back();
        break;
      default:
        break;
    }
  }
  return static_cast<std::size_t>(ParseCount(AOption, digits, 1, (64LL << 30) / factor) * factor);
}

void ParseListen(const std::string& AText, TServerOptions& AOptions) {
  const auto colon = AText.rfind(':');
  if (colon == std::string::npos) {
    throw EServerOptionsError("--listen needs ADDRESS:PORT, not '" + AText + "'");
  }
  std::string host = AText.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  AOptions.ListenHost = host.empty() ? "127.0.0.1" : host;
  AOptions.ListenPort = static_cast<int>(ParseCount("--listen", AText.substr(colon + 1), 0, 65535));
}

long long ParseSeconds(const std::string& AOption, const std::string& AText) {
  char* end = nullptr;
  const double seconds = std::strtod(AText.c_str(), &end);
  if (AText.empty() || end != AText.c_str() + AText.size() || !std::isfinite(seconds) ||
      seconds <= 0 || seconds > 365.0 * 24 * 3600) {
    throw EServerOptionsError(AOption + " needs a positive number of seconds, not '" + AText + "'");
  }
  return std::max<long long>(1, std::llround(seconds * 1000));
}

// Walks a command line whose options take their value as the next argument
// or after "=" (--listen=127.0.0.1:9000). Messages name an option without
// what follows its "=", so that a value typed where it does not belong (a
// password, say) is not printed back.
class TArgumentWalk {
 public:
  explicit TArgumentWalk(const std::vector<std::string>& AArgs) : FArgs(AArgs) {}

  // Moves to the next argument; false past the last.
  bool Next() {
    if (FNext >= FArgs.size()) return false;
    FName = FArgs[FNext++];
    FInline.reset();
    if (const auto equals = FName.find('=');
        FName.starts_with("--") && equals != std::string::npos) {
      FInline = FName.substr(equals + 1);
      FName.resize(equals);
    }
    return true;
  }
  // The argument, an option without its "=" and value.
  const std::string& Name() const { return FName; }
  bool IsOption() const { return FName.size() > 1 && FName.front() == '-'; }
  // The option's value; raises EServerOptionsError when there is none.
  std::string Value() {
    if (FInline) return *FInline;
    if (FNext >= FArgs.size()) throw EServerOptionsError(FName + " needs a value");
    return FArgs[FNext++];
  }
  // Raises EServerOptionsError when a flag was given a value.
  void NoValue() const {
    if (FInline) throw EServerOptionsError(FName + " takes no value");
  }

 private:
  const std::vector<std::string>& FArgs;
  std::size_t FNext = 0;
  std::string FName;
  std::optional<std::string> FInline;
};

}  // namespace

TServerOptions ParseServerOptions(const std::vector<std::string>& AArgs) {
  TServerOptions options;
  TArgumentWalk walk(AArgs);
  while (walk.Next()) {
    const std::string& name = walk.Name();
    const auto value = [&] { return walk.Value(); };
    const auto flag = [&] { walk.NoValue(); };
    if (name == "--help" || name == "-h") {
      flag();
      options.Help = true;
    } else if (name == "--anonymous") {
      flag();
      options.Anonymous = true;
    } else if (name == "--listen") {
      ParseListen(value(), options);
    } else if (name == "--data") {
      options.DataFolder = value();
      if (options.DataFolder.empty()) throw EServerOptionsError("--data needs a folder");
    } else if (name == "--database") {
      options.Database = value();
      CheckDatabaseUrl(options.Database);
    } else if (name == "--seed-employees") {
      options.SeedEmployees = static_cast<int>(ParseCount(name, value(), 0, 200000));
      options.SeedEmployeesGiven = true;
    } else if (name == "--session-timeout") {
      options.SessionTimeoutMs = ParseSeconds(name, value());
    } else if (name == "--max-sessions") {
      options.MaxSessions = static_cast<std::size_t>(ParseCount(name, value(), 1, 10000000));
    } else if (name == "--threads") {
      options.Threads = static_cast<int>(ParseCount(name, value(), 1, 1024));
    } else if (name == "--io-threads") {
      options.IoThreads = static_cast<int>(ParseCount(name, value(), 1, 64));
    } else if (name == "--max-body") {
      options.Limits.MaxBodyBytes = ParseSize(name, value());
    } else if (name == "--request-timeout") {
      options.Limits.HeadTimeout = std::chrono::milliseconds(ParseSeconds(name, value()));
      options.Limits.BodyGrace = options.Limits.HeadTimeout;
    } else if (name == "--idle-timeout") {
      options.Limits.IdleTimeout = std::chrono::milliseconds(ParseSeconds(name, value()));
    } else if (name == "--max-memory") {
      options.Limits.MaxMemoryBytes = ParseSize(name, value());
    } else if (name == "--max-connections") {
      options.Limits.MaxConnections =
          static_cast<std::size_t>(ParseCount(name, value(), 1, 1000000));
    } else if (name == "--max-connections-per-client") {
      options.Limits.MaxConnectionsPerClient =
          static_cast<std::size_t>(ParseCount(name, value(), 1, 1000000));
    } else if (name == "--tls-cert") {
      options.TlsCertFile = value();
      if (options.TlsCertFile.empty()) throw EServerOptionsError("--tls-cert needs a file");
    } else if (name == "--tls-key") {
      options.TlsKeyFile = value();
      if (options.TlsKeyFile.empty()) throw EServerOptionsError("--tls-key needs a file");
    } else if (name == "--allow-host") {
      const std::string hosts = value();
      std::size_t start = 0;
      while (start <= hosts.size()) {
        const auto comma = std::min(hosts.find(',', start), hosts.size());
        const std::string host = hosts.substr(start, comma - start);
        if (host.empty() || host.find_first_of(" /:@[]") != std::string::npos) {
          throw EServerOptionsError("--allow-host needs host names, not '" + hosts + "'");
        }
        options.AllowedHosts.push_back(host);
        start = comma + 1;
      }
    } else if (name == "--kerberos-keytab") {
      options.KerberosKeytab = value();
      if (options.KerberosKeytab.empty()) {
        throw EServerOptionsError("--kerberos-keytab needs a file");
      }
    } else if (name == "--kerberos-principal") {
      options.KerberosPrincipal = value();
      if (options.KerberosPrincipal.empty()) {
        throw EServerOptionsError("--kerberos-principal needs a principal");
      }
    } else if (name == "--max-upload-inflated") {
      options.MaxInflatedUploadBytes = ParseSize(name, value());
    } else if (name == "--cache-commands") {
      options.CacheCommandsPerSession =
          static_cast<std::size_t>(ParseCount(name, value(), 1, 100000));
    } else if (name == "--cache-size") {
      options.CacheBytes = ParseSize(name, value());
    } else {
      throw EServerOptionsError("Unknown option '" + name + "'");
    }
  }
  if (options.TlsCertFile.empty() != options.TlsKeyFile.empty()) {
    throw EServerOptionsError("--tls-cert and --tls-key go together");
  }
  if (!options.KerberosPrincipal.empty() && options.KerberosKeytab.empty()) {
    throw EServerOptionsError("--kerberos-principal needs --kerberos-keytab");
  }
  return options;
}

bool IsUserCommand(const std::vector<std::string>& AArgs) {
  return !AArgs.empty() && AArgs.front() == "user";
}

TUserCommand ParseUserCommand(const std::vector<std::string>& AArgs) {
  using TAction = TUserCommand::TAction;
  static constexpr std::pair<const char*, TAction> kActions[] = {
      {"add", TAction::Add},
      {"passwd", TAction::Passwd},
      {"remove", TAction::Remove},
      {"list", TAction::List},
  };
  TUserCommand command;
  std::optional<std::string> action;
  std::optional<std::string> userName;
  TArgumentWalk walk(AArgs);
  while (walk.Next()) {
    const std::string& name = walk.Name();
    if (name == "--help" || name == "-h") {
      walk.NoValue();
      command.Help = true;
    } else if (name == "--data") {
      command.DataFolder = walk.Value();
      if (command.DataFolder.empty()) throw EServerOptionsError("--data needs a folder");
    } else if (name == "--database") {
      command.Database = walk.Value();
      CheckDatabaseUrl(command.Database);
    } else if (name == "--nombre") {
      command.Nombre = walk.Value();
      command.NombreGiven = true;
    } else if (name == "--password-file") {
      command.PasswordFile = walk.Value();
      if (command.PasswordFile.empty()) throw EServerOptionsError("--password-file needs a file");
    } else if (walk.IsOption()) {
      throw EServerOptionsError("Unknown option '" + name +
                                "' (a password is read from "
                                "--password-file FILE or standard input, never from the "
                                "command line)");
    } else if (!action) {
      action = name;
    } else if (!userName) {
      userName = name;
    } else {
      // Not quoted: it may well be a password.
      throw EServerOptionsError("user " + *action +
                                " takes one user name; a password is read from --password-file "
                                "FILE or standard input, never from the command line");
    }
  }
  if (command.Help) return command;
  if (!action) throw EServerOptionsError("user needs a command: add, passwd, remove or list");
  const auto* known = std::find_if(std::begin(kActions), std::end(kActions),
                                   [&](const auto& AItem) { return *action == AItem.first; });
  if (known == std::end(kActions)) {
    throw EServerOptionsError("Unknown user command '" + *action +
                              "' (add, passwd, remove or list)");
  }
  command.Action = known->second;
  const bool named = command.Action != TAction::List;
  if (named && !userName) throw EServerOptionsError("user " + *action + " needs a user name");
  if (!named && userName) throw EServerOptionsError("user list takes no user name");
  command.UserName = userName.value_or("");
  if (command.NombreGiven && command.Action != TAction::Add) {
    throw EServerOptionsError("--nombre belongs to user add");
  }
  if (!command.PasswordFile.empty() && command.Action != TAction::Add &&
      command.Action != TAction::Passwd) {
    throw EServerOptionsError("--password-file belongs to user add and user passwd");
  }
  return command;
}

std::string ServerUsage() {
  return R"(Usage: qvr-server [options]
  or:  qvr-server user add NAME [--nombre TEXT] [--password-file FILE] [--data FOLDER]
  or:  qvr-server user passwd NAME [--password-file FILE] [--data FOLDER]
  or:  qvr-server user remove NAME [--data FOLDER]
  or:  qvr-server user list [--data FOLDER]
  (each user command also takes --database URL instead of --data)
The reference attendance server: the remote methods of TQVRServerMethods over
REST at /rpc/rest/ and its cache area at /rpc/cache/, with SQLite storage in
the data folder or a PostgreSQL database shared by several instances.

  --listen ADDRESS:PORT    where to listen (default 127.0.0.1:8080; port 0 takes
                           any free port; the address listened on is printed)
  --data FOLDER            data folder (default $XDG_DATA_HOME/qvr-server or
                           ~/.local/share/qvr-server); created and seeded when new
  --database URL           a PostgreSQL database instead (postgresql://...; no
                           password in it: use ~/.pgpass or passfile=FILE); its
                           tables are created and seeded when missing, and it
                           holds the sessions and the cache area, so that
                           several instances on it serve the same clients
  --seed-employees N       employees of a new database (default 300, at most 200000)
  --anonymous              also accept requests without credentials
  --session-timeout SECS   idle time after which a session expires (default 1200)
  --max-sessions N         sessions kept at most (default 10000)
  --threads N              worker threads for the methods and the database
                           (default 32)
  --io-threads N           threads serving the connections (default 2)
  --tls-cert FILE          serve https with this certificate (PEM, with its chain)
  --tls-key FILE           and this private key (PEM); both or neither
  --allow-host NAME[,NAME] host names clients reach the server by (IP addresses
                           and localhost are always taken; any other Host is 421)
  --kerberos-keytab FILE   also take Negotiate (Kerberos single sign-on) with the
                           keys of FILE: HTTP/<host as clients write it>@REALM
  --kerberos-principal NAME
                           accept with this service principal of the keytab
                           only (default: HTTP/<the host each request names>)
  --max-body SIZE          largest request body (default 32M; K, M, G suffixes)
  --request-timeout SECS   a request's head must arrive within SECS, its body
                           within SECS more at 16K a second (default 10; 408)
  --idle-timeout SECS      a kept-alive connection may wait this long for its
                           next request (default 15)
  --max-memory SIZE        bytes of requests in flight in all (default 768M)
  --max-connections N      open connections in all (default 2048)
  --max-connections-per-client N
                           open connections from one address (default 64)
  --max-upload-inflated SIZE
                           what one upload's datasets may inflate to (default 512M)
  --cache-commands N       cached commands per session (default 64)
  --cache-size SIZE        bytes of cached values in all (default 256M)
  --help                   this text

The user commands change the users who may call, in the database of the data
folder (--data, as above) or the PostgreSQL database of --database, also while
servers run on it: they see a change at their next request. Run them as the
user who owns the data folder's database.
  user add NAME            adds the user NAME (UID: at most 64 bytes, no ":")
  --nombre TEXT            with user add: the user's name as shown (default NAME)
  user passwd NAME         gives NAME a new password
  user remove NAME         removes NAME
  user list                prints UID, name and "password" or "empty password",
                           a user a line, separated by tabs (never the hashes)
  --password-file FILE     with user add and user passwd: the password is the
                           one line of FILE; without it, the one line of
                           standard input (asked twice, without echo, on a
                           terminal). No option takes a password, so that it
                           never shows in the process list. An empty password
                           lets anyone who knows NAME call as NAME.
Exit status of a user command: 0 done; 1 refused or failed (no such user, the
user exists, no database, a bad password file...; the message says why); 2 a
bad command line.
)";
}

void CheckDatabaseUrl(const std::string& AURL) {
  if (!AURL.starts_with("postgresql://") && !AURL.starts_with("postgres://")) {
    throw EServerOptionsError("--database takes a PostgreSQL URL, postgresql://...");
  }
  // postgresql://user:password@host/...: a ":" in the part before the "@"
  // of the authority. The URL is not quoted: it holds a password.
  const std::size_t start = AURL.find("//") + 2;
  const std::size_t end = AURL.find_first_of("/?", start);
  const std::string authority = AURL.substr(start, end == std::string::npos ? end : end - start);
  const std::size_t at = authority.rfind('@');
  const bool password =
      (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos) ||
      AURL.find("password=", end == std::string::npos ? AURL.size() : end) != std::string::npos;
  if (password) {
    throw EServerOptionsError(
        "--database takes no password: the command line shows in the process list; put it in "
        "a password file (~/.pgpass of the server's user, PGPASSFILE or passfile=FILE in the "
        "URL)");
  }
}

std::string DefaultDataFolder() {
  const std::string home = TComputerInfo().SpecialFolder(TComputerInfo::sfAppData);
  if (home.empty()) throw EServerOptionsError("No data home folder: give --data");
  return home + "/qvr-server";
}

}  // namespace qvr::server
