/*
 * Runs a prosody server out of a temporary folder that lasts as long as the object. The
 * constructor settles the ports; the first successful start writes the certificates, the
 * configuration and the account files, and later starts reuse them. Accounts and rosters are
 * written straight into the server's data files, so they can be set up while no server runs. The
 * signal methods act only on a running process, and stop() first continues a paused one.
 */
#include "tests/peers/prosody.h"

#include <csignal>
#include <fstream>

#include "tests/peers/kamailio.h"

namespace quillon::testing {
namespace {

// Lua long-bracket-free quoting for the few texts we write.
std::string lua_string(const std::string& text) {
  // Escapes just the quote and the backslash, so a"b becomes "a\"b". The text must hold no line
  // break, since a raw one is not allowed inside a quoted Lua string.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Ports are settled here rather than in start(), so the getters give the final numbers before the
// server runs and a restart listens on the same ones.
Prosody::Prosody(ProsodyConfig config) : config_(std::move(config)) {
  if (config_.c2s_port == 0) config_.c2s_port = free_port();
  if (config_.http_port == 0) config_.http_port = free_port();
  if (config_.proxy65_port == 0) config_.proxy65_port = free_port();
}

Prosody::~Prosody() { stop(); }

std::string Prosody::log_text() const { return read_text(dir_.path() / "prosody.log"); }

bool Prosody::prepare(std::string& error) {
  // A second start must not write the accounts again, or it would undo passwords changed with
  // set_password since the first one.
  if (prepared_) return true;
  if (!make_test_certificates(dir_.path(), config_.certificate_dns, {"127.0.0.1"}, error)) return false;
  const std::string t = dir_.path().string();
  std::string modules = "\"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"ping\"; \"carbons\"; \"mam\"; \"cloud_notify\"";
  std::string disabled = "\"s2s\"";
  // Prosody loads these two modules by itself, so leaving them out of the enabled list is not
  // enough. Without offline storage the list reads "s2s"; "offline".
  if (!config_.offline_storage) disabled += "; \"offline\"";
  const std::string port = std::to_string(config_.http_port);
  // Just one of the two port lists holds the port. The other is written as an empty list, because
  // leaving the option out would make prosody open its default port.
  const std::string http =
      config_.https ? "http_ports = { }; https_ports = { " + port +
                          " }; https_interfaces = { \"127.0.0.1\" }; http_interfaces = { \"127.0.0.1\" }\n"
                          "https_ssl = { key = " + lua_string(t + "/server.key") + "; certificate = " +
                          lua_string(t + "/server.pem") + " }\n"
                    : "http_ports = { " + port + " }; http_interfaces = { \"127.0.0.1\" }; https_ports = { }\n";
  // Order matters: options before the first VirtualHost are global, and those after a VirtualHost
  // or Component line belong to that host alone.
  dir_.write("prosody.cfg.lua",
             "pidfile = " + lua_string(t + "/prosody.pid") + "; data_path = " + lua_string(t + "/data") +
                 "; run_as_root = true\n"
                 "interfaces = { \"127.0.0.1\" }; local_interfaces = { \"127.0.0.1\" }\n"
                 "c2s_ports = { " + std::to_string(config_.c2s_port) +
                 " }; c2s_direct_tls_ports = { }; s2s_ports = { }\n"
                 "log = { { levels = { min = \"debug\" }, to = \"file\", filename = " +
                 lua_string(t + "/prosody.log") +
                 " } }\n"
                 "modules_enabled = { " + modules + " }\n"
                 "modules_disabled = { " + disabled + " }\n"
                 "authentication = \"internal_plain\"; c2s_require_encryption = false; "
                 "allow_unencrypted_plain_auth = true\n"
                 "default_archive_policy = true; archive_expires_after = \"1d\"\n" +
                 http +
                 "http_default_host = \"upload.localhost\"\n"
                 "proxy65_ports = { " + std::to_string(config_.proxy65_port) +
                 " }; proxy65_interfaces = { \"127.0.0.1\" }\n"
                 "http_external_url = \"" + (config_.https ? "https" : "http") + "://127.0.0.1:" +
                 std::to_string(config_.http_port) + "/\"\n"
                 "VirtualHost \"localhost\"\n"
                 "  ssl = { key = " + lua_string(t + "/server.key") + "; certificate = " +
                 lua_string(t + "/server.pem") + " }\n"
                 "Component \"conference.localhost\" \"muc\"\n"
                 "  modules_enabled = { \"muc_mam\" }\n"
                 "Component \"upload.localhost\" \"http_file_share\"\n"
                 "  http_file_share_size_limit = 10485760\n"
                 "Component \"proxy.localhost\" \"proxy65\"\n"
                 "  proxy65_acl = { \"localhost\" }\n");
  // internal_plain keeps one file per user; "localhost" needs no escaping.
  for (const auto& [name, password] : config_.users) set_password(name, password);
  // Set last, so a failed certificate step is tried again at the next start.
  prepared_ = true;
  return true;
}

void Prosody::set_password(const std::string& user, const std::string& password) {
  // The user name goes into the file name unchanged, so it must be one that prosody stores without
  // escaping.
  dir_.write("data/localhost/accounts/" + user + ".dat",
             "return {\n\t[\"password\"] = " + lua_string(password) + ";\n};\n");
}

void Prosody::set_roster(const std::string& user,
                         const std::vector<std::pair<std::string, std::string>>& contacts) {
  // The entry under the key false is the roster's own metadata, not a contact; with no contacts it
  // is all the file holds.
  std::string text = "return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = {} };\n";
  for (const auto& [jid, name] : contacts) {
    text += "\t[" + lua_string(jid) + "] = { [\"subscription\"] = \"both\"; [\"groups\"] = {}; [\"name\"] = " +
            lua_string(name) + " };\n";
  }
  dir_.write("data/localhost/roster/" + user + ".dat", text + "};\n");
}

bool Prosody::start(std::string& error, std::chrono::milliseconds timeout) {
  if (find_program("prosody").empty()) {
    error = "prosody is not installed (scripts/setup.sh installs it)";
    return false;
  }
  if (!prepare(error)) return false;
  const std::string t = dir_.path().string();
  // With -F prosody stays in the foreground, so the process started here is the server itself and
  // the signals sent below reach it.
  if (!process_.start({"prosody", "--config", t + "/prosody.cfg.lua", "-F"}, dir_.path() / "prosody.out", error)) {
    return false;
  }
  if (!wait_for_tcp_port(config_.c2s_port, timeout)) {
    error = "prosody did not start listening: " + read_text(dir_.path() / "prosody.out") + log_text();
    stop();
    return false;
  }
  return true;
}

void Prosody::stop() {
  // A process halted by SIGSTOP does not act on a termination request until it is continued.
  resume();
  process_.stop();
}

void Prosody::kill() {
  if (process_.running()) {
    ::kill(process_.pid(), SIGKILL);
    process_.wait(std::chrono::milliseconds(5000));
  }
}

void Prosody::pause() {
  if (process_.running()) ::kill(process_.pid(), SIGSTOP);
}

void Prosody::resume() {
  if (process_.running()) ::kill(process_.pid(), SIGCONT);
}

}  // namespace quillon::testing
