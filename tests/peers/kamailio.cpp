#include "tests/peers/kamailio.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillon::testing {
namespace {

bool run(const std::string& command, std::string& error) {
  int rc = std::system(command.c_str());
  if (rc != 0) {
    error = "command failed (" + std::to_string(rc) + "): " + command;
    return false;
  }
  return true;
}

std::string presence_route(const KamailioConfig& config) {
  if (!config.presence) return "";
  return R"(  if (is_method("PUBLISH|SUBSCRIBE")) {
    # The dialog module's own PUBLISH comes from our socket and needs no credentials.
    if (!($si=="127.0.0.1" && $sp==)" + std::to_string(config.udp_port) + R"()) {
      if (!auth_check("$fd","subscriber","1")) { auth_challenge("$fd","1"); exit; }
      consume_credentials();
    }
    if (!t_newtran()) { sl_reply_error(); exit; }
    if (is_method("PUBLISH")) handle_publish(); else handle_subscribe();
    exit;
  }
  if (is_method("INVITE") && !has_totag()) dlg_manage();
)";
}

}  // namespace

bool make_test_certificates(const std::filesystem::path& folder, const std::vector<std::string>& dns,
                            const std::vector<std::string>& ips, std::string& error, const std::string& prefix) {
  if (find_program("openssl").empty()) {
    error = "openssl is not installed";
    return false;
  }
  std::string san;
  for (const std::string& d : dns) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const std::string& i : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + i;
  std::filesystem::path ext = folder / (prefix + "server.ext");
  {
    std::ofstream out(ext);
    out << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
    if (!san.empty()) out << "subjectAltName=" << san << "\n";
  }
  std::string f = folder.string() + "/" + prefix;
  std::string quiet = " >/dev/null 2>&1";
  return run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Quillon Test CA " + prefix +
                 "' -keyout " + f + "ca.key -out " + f + "ca.pem -addext basicConstraints=critical,CA:TRUE" + quiet,
             error) &&
         run("openssl req -newkey rsa:2048 -nodes -subj '/CN=quillon test server' -keyout " + f +
                 "server.key -out " + f + "server.csr" + quiet,
             error) &&
         run("openssl x509 -req -in " + f + "server.csr -CA " + f + "ca.pem -CAkey " + f +
                 "ca.key -CAcreateserial -days 2 -extfile " + ext.string() + " -out " + f + "server.pem" + quiet,
             error);
}

Kamailio::Kamailio(KamailioConfig config)
    : config_(std::move(config)), ports_chosen_(config_.udp_port == 0 && config_.tcp_port == 0 && config_.tls_port == 0) {
  choose_ports();
}

void Kamailio::choose_ports() {
  std::vector<int> ports = free_ports(2);
  if (config_.udp_port == 0) config_.udp_port = ports[0];
  if (config_.tcp_port == 0) config_.tcp_port = config_.udp_port;
  if (config_.tls_port == 0) config_.tls_port = ports[1];
}

Kamailio::~Kamailio() { stop(); }

void Kamailio::write_config() {
  const std::string t = dir_.path().string();
  std::filesystem::create_directories(dir_.path() / "db");
  std::string versions = "table_name(string) table_version(int)\nsubscriber:7\nlocation:9\n";
  if (config_.presence) {
    // kamailio's own db_text schema of the presence tables.
    versions += "presentity:5\nactive_watchers:12\nwatchers:3\nxcap:4\npua:7\ndialog:7\ndialog_vars:1\n";
    for (const char* table : {"presentity", "active_watchers", "watchers", "xcap", "pua", "dialog", "dialog_vars"}) {
      dir_.write(std::string("db/") + table,
                 read_text(std::filesystem::path("/usr/share/kamailio/dbtext/kamailio") / table));
    }
  }
  dir_.write("db/version", versions);
  std::ostringstream subscribers;
  subscribers << "id(int,auto) username(string) domain(string,null) password(string,null) ha1(string,null) "
                 "ha1b(string,null)\n";
  int id = 1;
  for (const KamailioUser& u : config_.users) {
    subscribers << id++ << ":" << u.name << ":" << config_.domain << ":" << u.password << ":::\n";
  }
  dir_.write("db/subscriber", subscribers.str());
  std::ostringstream c;
  const std::string relay = config_.before_relay + (config_.reply_route.empty() ? "" : " t_on_reply(\"quillon_reply\"); ");
  c << "#!KAMAILIO\n"
    << "debug=2\nlog_stderror=yes\nfork=yes\nchildren=" << config_.children << "\ntcp_children=2\nauto_aliases=no\n"
    << "listen=udp:127.0.0.1:" << config_.udp_port << "\n"
    << "listen=tcp:127.0.0.1:" << config_.tcp_port << "\n";
  if (config_.tls) c << "listen=tls:127.0.0.1:" << config_.tls_port << "\nenable_tls=yes\n";
  for (const std::string& a : config_.extra_addresses) {
    c << "listen=udp:" << a << ":" << config_.udp_port << "\nlisten=tcp:" << a << ":" << config_.tcp_port << "\n";
  }
  if (!config_.extra_addresses.empty()) c << "mhomed=1\n";
  for (const char* m : {"kex", "corex", "tm", "tmx", "sl", "rr", "pv", "maxfwd", "usrloc", "registrar", "textops",
                        "siputils", "xlog", "sanity", "db_text", "auth", "auth_db"}) {
    c << "loadmodule \"" << m << ".so\"\n";
  }
  if (config_.tls) {
    c << "loadmodule \"tls.so\"\n"
      << "modparam(\"tls\", \"config\", \"" << t << "/tls.cfg\")\n";
    dir_.write("tls.cfg", "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n"
                          "private_key = " + t + "/server.key\ncertificate = " + t + "/server.pem\n");
  }
  if (config_.presence) {
    const std::string db = "text://" + t + "/db";
    const std::string self = "sip:127.0.0.1:" + std::to_string(config_.udp_port);
    for (const char* m : {"dialog", "presence", "presence_xml", "presence_mwi", "presence_dialoginfo", "pua",
                          "pua_dialoginfo"}) {
      c << "loadmodule \"" << m << ".so\"\n";
    }
    c << "modparam(\"presence\", \"db_url\", \"" << db << "\")\n"
      << "modparam(\"presence\", \"server_address\", \"" << self << "\")\n"
      << "modparam(\"presence\", \"max_expires\", " << config_.presence_max_expires << ")\n"
      << "modparam(\"presence_xml\", \"db_url\", \"" << db << "\")\n"
      << "modparam(\"presence_xml\", \"force_active\", 1)\n"
      << "modparam(\"pua\", \"db_url\", \"" << db << "\")\n"
      << "modparam(\"pua\", \"outbound_proxy\", \"" << self << "\")\n"
      << "modparam(\"dialog\", \"db_mode\", 0)\n"
      // Without it a dialog watch of a user with no call gets NOTIFY
      // requests without a body, which tell no state.
      << "modparam(\"presence_dialoginfo\", \"force_dummy_dialog\", 1)\n"
      << "modparam(\"registrar\", \"min_expires\", 1)\n";
  }
  if (!config_.algorithm.empty()) c << "modparam(\"auth\", \"algorithm\", \"" << config_.algorithm << "\")\n";
  c << "modparam(\"usrloc\", \"db_mode\", 0)\n"
    << "modparam(\"auth_db\", \"db_url\", \"text://" << t << "/db\")\n"
    << "modparam(\"auth_db\", \"calculate_ha1\", yes)\n"
    << "modparam(\"auth_db\", \"password_column\", \"password\")\n"
    << "modparam(\"auth_db\", \"load_credentials\", \"\")\n"
    << R"(request_route {
  if (!mf_process_maxfwd_header("10")) { sl_send_reply("483","Too Many Hops"); exit; }
  if (is_method("OPTIONS") && $rU==$null && ($rd=="127.0.0.1" || uri==myself)) { sl_send_reply("200","OK"); exit; }
)" << presence_route(config_) << R"(  if (has_totag()) {
    if (loose_route()) { )" << relay << R"(t_relay(); exit; }
    if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
    sl_send_reply("404","Not here"); exit;
  }
  if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
  if (is_method("REGISTER")) {
)" << (config_.accept_push_tokens
           ? "    if (is_present_hf(\"X-Push-Token\")) { if (!save(\"location\")) sl_reply_error(); exit; }\n"
           : "")
    << R"(    if (!auth_check("$fd","subscriber","1")) { auth_challenge("$fd","1"); exit; }
    consume_credentials();
    if (!save("location")) sl_reply_error();
    exit;
  }
  if (is_method("INVITE|MESSAGE|SUBSCRIBE|PUBLISH|REFER")) {
    if (!auth_check("$fd","subscriber","1")) { auth_challenge("$fd","1"); exit; }
    consume_credentials();
  }
  if (is_method("INVITE|SUBSCRIBE|REFER")) record_route();
  if (!lookup("location")) { sl_send_reply("404","Not Found"); exit; }
  )" << relay << R"(t_relay();
}
)";
  if (!config_.reply_route.empty()) c << "onreply_route[quillon_reply] {\n" << config_.reply_route << "\n}\n";
  dir_.write("kamailio.cfg", c.str());
}

bool Kamailio::start(std::string& error, std::chrono::milliseconds timeout) {
  if (find_program("kamailio").empty()) {
    error = "kamailio is not installed (scripts/setup.sh installs it)";
    return false;
  }
  if (config_.tls && !make_certificates(error)) return false;
  // A port can still be taken by something outside the claims between the
  // choice and kamailio's bind; ports we chose are then chosen again.
  for (int attempt = 0;; ++attempt) {
    write_config();
    const std::string t = dir_.path().string();
    if (!process_.start({"kamailio", "-f", t + "/kamailio.cfg", "-P", t + "/kamailio.pid", "-Y", t, "-w", t, "-E",
                         "-DD"},
                        dir_.path() / "kamailio.log", error)) {
      return false;
    }
    std::vector<int> tcp = {config_.tcp_port};
    if (config_.tls) tcp.push_back(config_.tls_port);
    if (wait_for_listeners(process_, {config_.udp_port}, tcp, timeout)) return true;
    const std::string log = log_text();
    process_.stop();
    if (ports_chosen_ && attempt < 3 && log.find("Address already in use") != std::string::npos) {
      config_.udp_port = config_.tcp_port = config_.tls_port = 0;
      choose_ports();
      continue;
    }
    error = "kamailio did not start listening: " + log;
    return false;
  }
}

bool Kamailio::make_certificates(std::string& error) {
  return make_test_certificates(dir_.path(), config_.certificate_dns, config_.certificate_ips, error);
}

void Kamailio::stop() {
  if (!process_.running()) return;
  process_.stop();
  std::vector<int> tcp = {config_.tcp_port};
  if (config_.tls) tcp.push_back(config_.tls_port);
  wait_for_ports_released({config_.udp_port}, tcp, std::chrono::seconds(60));
}

}  // namespace quillon::testing
