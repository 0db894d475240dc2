// Incoming files: stream-initiation offers, in-band and SOCKS5
// bytestreams, and the saving of what arrived. Only roster contacts with a
// subscription may send; every stream belongs to an offer we accepted from
// that very sender, and nothing is kept beyond the offered size. Bytes go
// to disk as they arrive, and the transfers open at once are bounded per
// sender and in all, so no contact can make the program hold much.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "xmpp/client/file_transfer.h"

#include "platform/net_socket.h"
#include "xmpp/client/client.h"
#include "xmpp/client/stanza_util.h"

namespace quillon::xmpp {
namespace {

constexpr char kSi[] = "http://jabber.org/protocol/si";
constexpr char kFileTransfer[] = "http://jabber.org/protocol/si/profile/file-transfer";
constexpr char kFeatureNeg[] = "http://jabber.org/protocol/feature-neg";
constexpr char kData[] = "jabber:x:data";
// This and kBytestreams serve twice: as the namespace of the stream elements and as the value of
// the stream-method option, which chosen_method() compares whole.
constexpr char kIbb[] = "http://jabber.org/protocol/ibb";
constexpr char kBytestreams[] = "http://jabber.org/protocol/bytestreams";
constexpr char kStanzas[] = "urn:ietf:params:xml:ns:xmpp-stanzas";

// 52,428,800 bytes. An offer of exactly this size is still taken; one byte more is refused.
constexpr int64_t kMaxFileBytes = 50LL * 1024 * 1024;
constexpr int64_t kConnectTimeoutMs = 10000;
constexpr int64_t kIdleTimeoutMs = 60000;
// Offers accepted and streams running at once: of one sender (bare JID),
// and of every account together.
constexpr size_t kMaxTransfersPerSender = 4;
// Four senders that each use their full share of 4 fill this, and a fifth is then declined
// although it has nothing open itself.
constexpr size_t kMaxTransfers = 16;

// The states run in this order. Only kConnecting can start over, with the next streamhost; once a
// host has accepted the TCP connection, a failure leads straight to kFinished, and the loop at the
// end of PollS5bSessions() closes and erases the session.
enum S5bState { kConnecting = 0, kGreetingSent = 1, kConnectSent = 2, kReceiving = 3, kFinished = 4 };

// The tag test has to come before the name is read: text nodes between elements have no name, and
// strcmp must not be given a null pointer.
bool is_named(xmpp_stanza_t* stanza, const char* name) {
  return stanza != nullptr && xmpp_stanza_is_tag(stanza) && std::strcmp(xmpp_stanza_get_name(stanza), name) == 0;
}

// Decimal without sign or junk; -1 otherwise.
int64_t parse_count(const std::string& text) {
  // Eighteen digits at most give 999999999999999999, which fits in int64_t, so the multiplication
  // below cannot overflow. Leading zeros are accepted: "007" gives 7.
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Makes text from the sender usable inside a file name. Slashes become underscores, so "../a"
// turns into ".._a" and cannot leave the folder. The cut to 120 bytes matters because
// SaveReceivedFile() joins two such parts: 5 + 120 + 3 for a "-99" + 1 + 120 is 249 bytes, under
// the usual limit of 255 for one name.
std::string safe_name_part(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    const bool bad = c < 0x20 || c == 0x7f || std::strchr("\\/:*?\"<>|", c) != nullptr;
    out += bad ? '_' : static_cast<char>(c);
  }
  return out.substr(0, 120);
}

// Gives 40 lowercase hex digits for any input. The SOCKS5 CONNECT request in PollS5bSessions()
// states that length as a fixed byte (0x28), so the two have to agree.
std::string sha1_hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The offered stream methods; bytestreams unless only in-band is offered.
const char* chosen_method(xmpp_stanza_t* si) {
  xmpp_stanza_t* form = child_named(child_named(si, "feature", kFeatureNeg), "x", kData);
  // Without a form SOCKS5 is assumed from the start. With one, each method counts only if an
  // option names it: a form listing both gives bytestreams, one listing only in-band gives
  // in-band, and one listing neither falls back to bytestreams.
  bool socks5 = form == nullptr, ibb = false;
  for (xmpp_stanza_t* f = form != nullptr ? xmpp_stanza_get_children(form) : nullptr; f != nullptr;
       f = xmpp_stanza_get_next(f)) {
    if (!is_named(f, "field") || attr(f, "var") != "stream-method") continue;
    for (xmpp_stanza_t* o = xmpp_stanza_get_children(f); o != nullptr; o = xmpp_stanza_get_next(o)) {
      if (!is_named(o, "option")) continue;
      const std::string value = child_text(o, "value");
      if (value == kBytestreams) socks5 = true;
      if (value == kIbb) ibb = true;
    }
  }
  return socks5 || !ibb ? kBytestreams : kIbb;
}

// The folder for received files: private to this user, never a link.
bool private_folder(const std::string& configured, std::string& folder) {
  if (!configured.empty()) {
    folder = configured;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillon-xmpp-" +
             std::to_string(static_cast<long>(geteuid()));
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // An existing entry passes mkdir as EEXIST, so what it really is gets checked here. lstat looks
  // at the entry itself, so a symbolic link fails the directory test even when it points to a
  // directory.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

// Goes through the assignment, which first discards what this object holds, so the members must
// already have initial values that mean "nothing open".
ReceivedFile::ReceivedFile(ReceivedFile&& other) noexcept { *this = std::move(other); }

ReceivedFile& ReceivedFile::operator=(ReceivedFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = other.fd_;
    folder_ = std::move(other.folder_);
    partial_ = std::move(other.partial_);
    size_ = other.size_;
    // The source gives up both descriptor and partial name. Otherwise a later discard() on it
    // would close the descriptor and unlink the file that now belong to this object.
    other.fd_ = -1;
    other.partial_.clear();
    other.size_ = 0;
  }
  return *this;
}

// Starts an empty partial file in the folder, after dropping one already held. On failure the
// object stays empty, so append() and keep() return false.
bool ReceivedFile::open(const std::string& folder) {
  discard();
  // mkostemp overwrites the six X characters in place, so the name must be a writable string, and
  // it is stored only after the call.
  std::string name = folder + "/.xmpp-partial-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // 0600, a new name
  if (fd < 0) return false;
  fd_ = fd;
  folder_ = folder;
  partial_ = name;
  size_ = 0;
  return true;
}

// Writes the whole block or fails; write may take just a part, so the loop goes on from where it
// stopped. After a failure size_ leaves out whatever part of the block did reach the disk, so the
// callers drop the stream instead of trying again. An empty block succeeds as long as the file is
// open.
bool ReceivedFile::append(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t written = 0;
  while (fd_ >= 0 && written < size) {
    const ssize_t n = ::write(fd_, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  size_ += static_cast<int64_t>(written);
  return fd_ >= 0;
}

// Ends the partial file's life either way: on success its data lives on under the returned path,
// on failure it is gone. The size is back at 0 afterwards, so callers that need it must read it
// before. On failure path holds the last name tried, for the log.
bool ReceivedFile::keep(const std::string& stem, const std::string& tail, std::string& path) {
  path = folder_ + "/" + stem + tail;
  if (fd_ < 0) return false;
  // Closed before it gets its final name, because some write errors are reported only by close;
  // such a file is never given a name.
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  bool named = false;
  // A hard link never replaces what is there, a planted link included.
  for (int attempt = 0; closed && attempt < 100 && !named; ++attempt) {
    // With stem "xmpp_s1" and tail "_a.txt" the names tried are xmpp_s1_a.txt, xmpp_s1-1_a.txt and
    // so on up to xmpp_s1-99_a.txt. Only an occupied name leads to another try; other errors would
    // meet the next name too.
    path = folder_ + "/" + stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + tail;
    if (::link(partial_.c_str(), path.c_str()) == 0) {
      named = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  // After a successful link the file has two names. This removes the partial one and the data
  // stays under the other.
  discard();
  return named;
}

// Can be called repeatedly and on an empty object: each resource is released only if held and then
// marked as gone.
void ReceivedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!partial_.empty()) ::unlink(partial_.c_str());
  partial_.clear();
  size_ = 0;
}

// Counts accepted offers as well as running streams, so offers that are never followed up use up
// the share until they expire. Senders are compared by bare JID: a contact sending from two
// resources, a@b/x and a@b/y, has one share for both.
size_t Client::transfers_of(int profile_id, const std::string& bare_sender) const {
  size_t n = 0;
  const auto mine = [&](const TransferKey& key) { return key.profile == profile_id && bare_jid(key.sender) == bare_sender; };
  for (const auto& entry : offers_) n += mine(entry.first) ? 1 : 0;
  for (const auto& entry : ibb_sessions_) n += mine(entry.first) ? 1 : 0;
  for (const auto& entry : s5b_sessions_) n += mine(entry.first) && entry.second.state != kFinished ? 1 : 0;
  return n;
}

bool Client::open_received_file(ReceivedFile& file) {
  std::string folder;
  if (!private_folder(download_folder_, folder)) {
    Log("[XMPP-IBB] No private folder for received files: %s\n", folder.c_str());
    return false;
  }
  if (!file.open(folder)) {
    Log("[S5B] ERROR: Failed to save file to %s\n", folder.c_str());
    return false;
  }
  return true;
}

// Keeps the set that HandleSiOffer() consults. Values 1 to 3 admit the contact, and any other
// value takes the permission away again. Streams already accepted go on, since the set is read
// only when an offer arrives.
void Client::note_roster_contact(int profile_id, const std::string& jid, int subscription) {
  std::set<std::string>& senders = file_senders_[profile_id];
  if (subscription >= 1 && subscription <= 3) {
    senders.insert(bare_jid(jid));
  } else {
    senders.erase(bare_jid(jid));
  }
}

// Sends the empty result that acknowledges a request. Without a connection or a request id nothing
// is sent, as the peer could not match the answer.
void Client::answer_result(int profile_id, xmpp_stanza_t* request) {
  Session* session = connected_session(profile_id);
  const char* id = xmpp_stanza_get_id(request);
  if (session == nullptr || id == nullptr) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "result", id);
  if (const char* from = xmpp_stanza_get_from(request)) xmpp_stanza_set_to(iq, from);
  send(*session, iq);
}

// First step of a transfer. An offer that passes is stored in offers_ under profile, full sender
// JID and stream id, and accepted with one stream method. HandleIbbOpen() or HandleS5bOffer()
// later looks up that same key, so a stream opened from another resource of the contact finds
// nothing.
void Client::HandleSiOffer(int profile_id, xmpp_stanza_t* iq) {
  const std::string id = attr(iq, "id");
  const std::string from = attr(iq, "from");
  if (id.empty() || from.empty()) return;
  Log("[XMPP-IBB] Incoming SI stanza:\n%s\n", stanza_xml(iq).c_str());
  Session* session = connected_session(profile_id);
  xmpp_stanza_t* si = child_in(iq, kSi);
  const std::string sid = attr(si, "id");
  if (sid.empty() || session == nullptr) return;
  xmpp_stanza_t* file = child_in(si, kFileTransfer);
  const std::string name = attr(file, "name");
  const int64_t size = parse_count(attr(file, "size"));
  // No one asks the user, so only contacts who share presence may send.
  if (file_senders_[profile_id].count(bare_jid(from)) == 0) {
    Log("[XMPP-IBB] Refused file offer from %s: not a contact", from.c_str());
    answer_error(*session, iq, "forbidden");
    return;
  }
  // A missing or malformed size was parsed as -1 and is caught by the lower bound, as is an empty
  // file. The later steps rely on a stream size between 1 and kMaxFileBytes.
  if (file == nullptr || size < 1 || size > kMaxFileBytes) {
    Log("[XMPP-IBB] Refused file offer from %s: size %s", from.c_str(), attr(file, "size").c_str());
    answer_error(*session, iq, "not-acceptable");
    return;
  }
  const TransferKey key{profile_id, from, sid};
  const size_t of_sender = transfers_of(profile_id, bare_jid(from));
  // A repeated offer with a known key replaces the stored one and adds nothing to the count, so it
  // passes even when the limits are reached.
  if (offers_.count(key) == 0 && (of_sender >= kMaxTransfersPerSender || open_transfers() >= kMaxTransfers)) {
    // Declined as stream initiation declines an offer.
    Log("[XMPP-IBB] Refused file offer from %s: %zu of its transfers and %zu in all are open", from.c_str(),
        of_sender, open_transfers());
    xmpp_stanza_t* answer = xmpp_iq_new(ctx_, "error", id.c_str());
    xmpp_stanza_set_to(answer, from.c_str());
    xmpp_stanza_t* error = add_child(answer, new_element(ctx_, "error"));
    xmpp_stanza_set_type(error, "cancel");
    xmpp_stanza_set_attribute(error, "code", "403");
    add_child(error, new_element(ctx_, "forbidden", kStanzas));
    xmpp_stanza_set_ns(add_text_child(ctx_, error, "text", "Offer Declined"), kStanzas);
    send(*session, answer);
    return;
  }
  FileOffer& offer = offers_[key];
  offer = FileOffer{id, name, size, now_ms()};
  Log("[XMPP-IBB] HandleSiOffer: sid=%s from=%s filename=%s size=%ld iqId=%s\n", sid.c_str(), from.c_str(),
      name.c_str(), static_cast<long>(size), id.c_str());
  if (ready_ && callbacks_.OnFileOffer != nullptr) {
    callbacks_.OnFileOffer(profile_id, from.c_str(), sid.c_str(), name.c_str(), size, child_text(file, "desc").c_str());
  }
  const char* method = chosen_method(si);
  // The callback runs outside code, which may disconnect the account or change the offers. Session
  // and offer are therefore looked up again instead of using the earlier pointer and reference.
  Session* current = connected_session(profile_id);
  auto it = offers_.find(key);
  if (current == nullptr || it == offers_.end()) return;
  Log("[XMPP-IBB] ProcessAcceptFileTransfer on event loop thread: sid=%s\n", sid.c_str());
  const char* bound = xmpp_conn_get_bound_jid(current->connection);
  const std::string own = bound != nullptr ? bound : current->account.Jid;
  xmpp_stanza_t* accept = xmpp_iq_new(ctx_, "result", id.c_str());
  xmpp_stanza_set_to(accept, from.c_str());
  xmpp_stanza_set_from(accept, own.c_str());
  xmpp_stanza_t* si_answer = add_child(accept, new_element(ctx_, "si", kSi));
  xmpp_stanza_t* feature = add_child(si_answer, new_element(ctx_, "feature", kFeatureNeg));
  xmpp_stanza_t* form = add_child(feature, new_element(ctx_, "x", kData));
  xmpp_stanza_set_type(form, "submit");
  add_form_field(ctx_, form, "stream-method", method, "text-single");
  Log("[XMPP-IBB] SI accept raw XML: %s\n", stanza_xml(accept).c_str());
  send(*current, accept);
  Log("[XMPP-IBB] SI accept sent for sid=%s\n", sid.c_str());
}

// Turns an accepted offer into a running in-band stream. Name and size come from the offer, never
// from the open request.
void Client::HandleIbbOpen(int profile_id, xmpp_stanza_t* iq) {
  const std::string from = attr(iq, "from");
  xmpp_stanza_t* open = child_named(iq, "open", kIbb);
  if (attr(iq, "id").empty() || from.empty() || open == nullptr) {
    Log("[XMPP-IBB] HandleIbbOpen: missing id/from/open element\n");
    return;
  }
  const std::string sid = attr(open, "sid");
  if (sid.empty()) {
    Log("[XMPP-IBB] HandleIbbOpen: missing sid\n");
    return;
  }
  Log("[XMPP-IBB] HandleIbbOpen: sid=%s from=%s\n", sid.c_str(), from.c_str());
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  const TransferKey key{profile_id, from, sid};
  auto offer = offers_.find(key);
  // HandleIbbData() needs an IQ id and answers each block, so a stream to be carried in message
  // stanzas is refused. The offer stays in place on that path, and the sender may open again the
  // other way.
  if (offer == offers_.end() || attr(open, "stanza") == "message") {
    answer_error(*session, iq, "not-acceptable");
    return;
  }
  IbbSession stream;
  stream.name = offer->second.name;
  stream.size = offer->second.size;
  stream.last_activity = now_ms();
  // An offer is good for one stream. It is used up even if the file cannot be created, and the
  // sender then has to offer again. Name and size are copied first because erasing ends the life
  // of the entry.
  offers_.erase(offer);
  if (!open_received_file(stream.file)) {
    answer_error(*session, iq, "resource-constraint", "wait");
    return;
  }
  ibb_sessions_[key] = std::move(stream);
  answer_result(profile_id, iq);
}

// Appends one block to its stream. Blocks must arrive in sequence; a gap, a repeat, undecodable
// text, too many bytes or a failed write ends the whole stream, since the file could no longer be
// completed.
void Client::HandleIbbData(int profile_id, xmpp_stanza_t* iq) {
  const std::string from = attr(iq, "from");
  xmpp_stanza_t* data = child_named(iq, "data", kIbb);
  const std::string sid = attr(data, "sid");
  if (attr(iq, "id").empty() || from.empty() || data == nullptr || sid.empty()) return;
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  auto it = ibb_sessions_.find({profile_id, from, sid});
  if (it == ibb_sessions_.end()) {
    Log("[XMPP-IBB] HandleIbbData: no session for sid=%s\n", sid.c_str());
    answer_error(*session, iq, "item-not-found");
    return;
  }
  IbbSession& stream = it->second;
  // A missing or malformed number becomes -1, which no expected sequence number equals.
  const int64_t seq = parse_count(attr(data, "seq"));
  const std::string text = text_of(data);
  unsigned char* decoded = nullptr;
  size_t length = 0;
  if (!text.empty()) xmpp_base64_decode_bin(ctx_, text.c_str(), text.size(), &decoded, &length);
  const bool bad_data = !text.empty() && decoded == nullptr;
  // With 10000 bytes offered and 8192 stored, a block of 4096 would make 12288 and ends the
  // stream. The check runs before append(), so nothing past the offered size reaches the disk.
  const bool too_long = stream.file.size() + static_cast<int64_t>(length) > stream.size;
  if (seq != stream.next_seq || bad_data || too_long || !stream.file.append(decoded, length)) {
    Log("[XMPP-IBB] HandleIbbData: stream sid=%s ended (seq=%ld expected=%d, %zu more bytes)\n", sid.c_str(),
        static_cast<long>(seq), stream.next_seq, length);
    if (decoded != nullptr) xmpp_free(ctx_, decoded);
    // Worked out before the erase, which destroys the session that stream refers to.
    const bool out_of_order = seq != stream.next_seq;
    const bool refused = out_of_order || bad_data || too_long;
    ibb_sessions_.erase(it);
    // Faults in the data are answered with type "cancel". A failed write on this side gets "wait",
    // which tells the sender that a later try may work.
    answer_error(*session, iq, out_of_order ? "unexpected-request" : refused ? "not-acceptable" : "resource-constraint",
                 refused ? "cancel" : "wait");
    return;
  }
  if (length > 0) {
    Log("[XMPP-IBB] HandleIbbData: seq=%d decoded=%zu totalBytes=%ld\n", stream.next_seq, length,
        static_cast<long>(stream.file.size()));
  }
  if (decoded != nullptr) xmpp_free(ctx_, decoded);
  // The counter has 16 bits, so 65535 is followed by 0 and long streams continue past the wrap.
  stream.next_seq = (stream.next_seq + 1) & 0xffff;
  stream.last_activity = now_ms();
  answer_result(profile_id, iq);
}

// Ends an in-band stream. This is the only point where an in-band file is saved: reaching the
// offered size does not finish it, the close does.
void Client::HandleIbbClose(int profile_id, xmpp_stanza_t* iq) {
  const std::string from = attr(iq, "from");
  xmpp_stanza_t* close = child_named(iq, "close", kIbb);
  const std::string sid = attr(close, "sid");
  if (attr(iq, "id").empty() || from.empty() || close == nullptr || sid.empty()) return;
  Log("[XMPP-IBB] HandleIbbClose: sid=%s\n", sid.c_str());
  auto it = ibb_sessions_.find({profile_id, from, sid});
  if (it == ibb_sessions_.end()) {
    if (Session* session = connected_session(profile_id)) answer_error(*session, iq, "item-not-found");
    return;
  }
  // Taken out of the map before anything else, so the session is already gone when
  // SaveReceivedFile() calls the message callback.
  IbbSession stream = std::move(it->second);
  ibb_sessions_.erase(it);
  Log("[XMPP-IBB] HandleIbbClose: totalBytes=%ld filename=%s\n", static_cast<long>(stream.file.size()),
      stream.name.c_str());
  answer_result(profile_id, iq);
  // Too many bytes were refused on arrival, so a difference here means that the sender closed
  // early.
  if (stream.file.size() != stream.size) {
    Log("[XMPP-IBB] Incomplete file dropped: %ld of %ld bytes\n", static_cast<long>(stream.file.size()),
        static_cast<long>(stream.size));
    return;
  }
  SaveReceivedFile(profile_id, from, sid, stream.name, stream.file);
}

bool Client::SaveReceivedFile(int profile_id, const std::string& sender, const std::string& sid,
                              const std::string& name, ReceivedFile& file) {
  const std::string base = "xmpp_" + safe_name_part(sid);
  const std::string tail = "_" + safe_name_part(name.empty() ? "received_file" : name);
  std::string path;
  if (!file.keep(base, tail, path)) {
    Log("[S5B] ERROR: Failed to save file to %s\n", path.c_str());
    return false;
  }
  const std::string body = "file://" + path;
  const std::string bare = bare_jid(sender);
  Log("[XMPP-IBB] Saved %s as %s from %s\n", path.c_str(), body.c_str(), bare.c_str());
  if (ready_ && callbacks_.OnMessage != nullptr) callbacks_.OnMessage(profile_id, bare.c_str(), body.c_str(), "", "", "");
  return true;
}

// Turns an accepted offer into a SOCKS5 stream and starts the first connection. The request gets
// no success answer here; PollS5bSessions() sends it once a streamhost has accepted the CONNECT.
void Client::HandleS5bOffer(int profile_id, xmpp_stanza_t* iq) {
  const std::string id = attr(iq, "id");
  const std::string from = attr(iq, "from");
  xmpp_stanza_t* query = child_named(iq, "query", kBytestreams);
  const std::string sid = attr(query, "sid");
  if (id.empty() || from.empty() || query == nullptr || sid.empty()) return;
  Log("[S5B] HandleS5bOffer: id=%s from=%s sid=%s\n", id.c_str(), from.c_str(), sid.c_str());
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  const TransferKey key{profile_id, from, sid};
  auto offer = offers_.find(key);
  if (offer == offers_.end()) {
    Log("[S5B] No accepted offer from %s for sid=%s\n", from.c_str(), sid.c_str());
    answer_error(*session, iq, "not-acceptable");
    return;
  }
  S5bSession stream;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(query); c != nullptr; c = xmpp_stanza_get_next(c)) {
    if (!is_named(c, "streamhost") || !has_attr(c, "jid") || !has_attr(c, "host") || !has_attr(c, "port")) continue;
    const int64_t port = parse_count(attr(c, "port"));
    // An unusable port is stored as 0 and the host stays in the list; s5b_next_host() passes over
    // it. Only a list without any complete streamhost entry is a bad request, and that leaves the
    // offer standing.
    Streamhost host{attr(c, "jid"), attr(c, "host"), port > 0 && port < 65536 ? static_cast<int>(port) : 0};
    Log("[S5B]   streamhost: jid=%s host=%s port=%d\n", host.jid.c_str(), host.host.c_str(), host.port);
    stream.hosts.push_back(host);
  }
  if (stream.hosts.empty()) {
    Log("[S5B] No streamhosts in offer, ignoring\n");
    answer_error(*session, iq, "bad-request", "modify");
    return;
  }
  // Kept for the delayed answer, which must carry the id of this request.
  stream.iq_id = id;
  stream.name = offer->second.name;
  stream.size = offer->second.size;
  offers_.erase(offer);
  if (!open_received_file(stream.file)) {
    answer_error(*session, iq, "resource-constraint", "wait");
    return;
  }
  const char* bound = xmpp_conn_get_bound_jid(session->connection);
  const std::string own = bound != nullptr ? bound : session->account.Jid;
  // Stream id, sender JID and own JID, in this order. Sender and receiver each compute the hash
  // and the streamhost matches them by it, so another order or a JID without its resource would
  // name a different stream.
  const std::string joined = sid + from + own;
  stream.destination = sha1_hex(joined);
  Log("[S5B] SOCKS5 hash: SHA1(%s) = %s\n", joined.c_str(), stream.destination.c_str());
  stream.host_index = 0;
  if (!s5b_next_host(stream)) {
    Log("[S5B] All streamhosts failed for sid=%s\n", sid.c_str());
    answer_error(*session, iq, "item-not-found");
    return;
  }
  auto old = s5b_sessions_.find(key);
  // The entry is about to be overwritten and with it the only record of the old descriptor, so
  // that is closed first.
  if (old != s5b_sessions_.end()) platform::close_socket(old->second.socket);
  s5b_sessions_[key] = std::move(stream);
}

// Starts connecting to the streamhost at host_index or, failing that, to
// the next ones; false when none is left.
bool Client::s5b_next_host(S5bSession& stream) {
  for (; stream.host_index < stream.hosts.size(); ++stream.host_index) {
    const Streamhost& host = stream.hosts[stream.host_index];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(host.port));
    // Only literal IPv4 addresses are used. Host names are skipped, not resolved, so no name
    // lookup can hold up the caller.
    if (host.port == 0 || inet_pton(AF_INET, host.host.c_str(), &address.sin_addr) != 1) {
      Log("[S5B] Streamhost %s is not an IPv4 address and port\n", host.host.c_str());
      continue;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      Log("[S5B] Failed to create socket\n");
      return false;
    }
    platform::set_nonblocking(fd);
    const int rc = platform::start_connect(fd, &address, sizeof address);
    // A nonblocking connect usually reports that it is still in progress. That counts as started,
    // and PollS5bSessions() learns the outcome later.
    if (rc != 0 && !platform::is_would_block(rc)) {
      platform::close_socket(fd);
      continue;
    }
    Log("[S5B] Connecting to %s:%d (host idx %zu)\n", host.host.c_str(), host.port, stream.host_index);
    stream.socket = fd;
    stream.host_jid = host.jid;
    stream.state = kConnecting;
    // Each host gets its own full connect timeout, counted from here.
    stream.phase_started = stream.last_activity = now_ms();
    stream.bytes.clear();
    return true;
  }
  return false;
}

// Offers expire by the time of acceptance, in-band streams by their last good block; both are kept
// at exactly 60000 ms and dropped after it. SOCKS5 streams are not handled here, as
// PollS5bSessions() applies its own time limits.
void Client::drop_stale_transfers(int64_t now) {
  for (auto it = offers_.begin(); it != offers_.end();) {
    it = now - it->second.accepted_at > kIdleTimeoutMs ? offers_.erase(it) : std::next(it);
  }
  for (auto it = ibb_sessions_.begin(); it != ibb_sessions_.end();) {
    if (now - it->second.last_activity > kIdleTimeoutMs) {
      Log("[XMPP-IBB] Stale stream dropped: sid=%s\n", it->first.sid.c_str());
      it = ibb_sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

// Moves each SOCKS5 stream on by at most one step, without waiting, so it must be called again and
// again. A call reads at most 8192 bytes per stream; a file of the full 50 MiB takes at least 6400
// calls.
void Client::PollS5bSessions() {
  const int64_t now = now_ms();
  for (auto& [key, s] : s5b_sessions_) {
    char buffer[8192];
    if (s.state == kConnecting) {
      bool exception = false;
      const int ready = platform::select_socket(s.socket, true, 0, exception);
      // A socket also becomes writable when its connect has failed, so being ready is not enough
      // and the pending result decides.
      const bool failed = ready < 0 || exception || (ready > 0 && platform::pending_connect_result(s.socket) != 0);
      if (ready > 0 && !failed) {
        Log("[S5B] TCP connected, sending SOCKS5 auth\n");
        static const unsigned char kGreeting[] = {5, 1, 0};
        platform::send_bytes(s.socket, kGreeting, sizeof kGreeting);
        s.state = kGreetingSent;
        s.phase_started = s.last_activity = now;
        continue;
      }
      if (!failed && now - s.phase_started <= kConnectTimeoutMs) continue;
      platform::close_socket(s.socket);
      // Forgets the closed descriptor. If no further host can be tried, the cleanup loop would
      // otherwise close the same number again, which may by then belong to something else.
      s.socket = -1;
      ++s.host_index;
      if (s.host_index < s.hosts.size()) {
        Log("[S5B] Trying next streamhost: %s:%d (idx %zu)\n", s.hosts[s.host_index].host.c_str(),
            s.hosts[s.host_index].port, s.host_index);
      }
      if (!s5b_next_host(s)) {
        Log("[S5B] All streamhosts failed for sid=%s\n", key.sid.c_str());
        s.state = kFinished;
      }
      continue;
    }
    if (s.state == kFinished) continue;
    // The SOCKS5 replies are read whole (a reply may come in pieces); what
    // follows the CONNECT reply already belongs to the file.
    const size_t want = s.state == kGreetingSent ? 2 - s.bytes.size() : sizeof buffer;
    const ssize_t n = platform::receive_bytes(s.socket, buffer, want);
    if (n < 0 && platform::is_would_block(platform::last_socket_error())) {
      if (now - s.last_activity > kIdleTimeoutMs) {
        Log("[S5B] Streamhost silent for sid=%s, giving up\n", key.sid.c_str());
        s.state = kFinished;
      }
      continue;
    }
    if (n <= 0) {
      if (s.state == kGreetingSent) Log("[S5B] SOCKS5 auth failed (n=%d)\n", -1);
      if (s.state == kConnectSent) Log("[S5B] SOCKS5 CONNECT failed (n=%d, rep=0x%02x)\n", -1, 0xff);
      if (s.state == kReceiving) {
        Log("[S5B] Connection closed, received %ld bytes for sid=%s\n", static_cast<long>(s.file.size()),
            key.sid.c_str());
        if (s.file.size() == s.size) {
          Log("[S5B] Transfer complete: sid=%s filename=%s size=%ld\n", key.sid.c_str(), s.name.c_str(),
              static_cast<long>(s.file.size()));
          SaveReceivedFile(key.profile, key.sender, key.sid, s.name, s.file);
        } else {
          Log("[S5B] Incomplete file dropped: %ld of %ld bytes\n", static_cast<long>(s.file.size()),
              static_cast<long>(s.size));
        }
      }
      s.state = kFinished;
      continue;
    }
    s.last_activity = now;
    if (s.state == kReceiving) {
      // Going past the offered size costs the sender the whole file, not just the surplus.
      const bool too_long = s.file.size() + n > s.size;
      if (too_long || !s.file.append(buffer, static_cast<size_t>(n))) {
        Log("[S5B] Stream for sid=%s exceeds the offered %ld bytes; dropped\n", key.sid.c_str(),
            static_cast<long>(s.size));
        s.state = kFinished;
        continue;
      }
    } else {
      s.bytes.append(buffer, static_cast<size_t>(n));
    }
    if (s.state == kGreetingSent) {
      if (s.bytes.size() < 2) continue;
      if (s.bytes[0] != 5 || s.bytes[1] != 0) {
        Log("[S5B] SOCKS5 auth failed (n=%d)\n", 2);
        s.state = kFinished;
        continue;
      }
      Log("[S5B] SOCKS5 auth OK, sending CONNECT with hash\n");
      // The length is given because the literal contains zero bytes; without it the string would
      // end after two characters. With the 40 hex digits and the two closing bytes the request is
      // 47 bytes long.
      std::string request("\x05\x01\x00\x03\x28", 5);
      request += s.destination;
      request.append("\x00\x00", 2);
      platform::send_bytes(s.socket, request.data(), request.size());
      s.bytes.clear();
      s.state = kConnectSent;
      continue;
    }
    if (s.state == kConnectSent) {
      // Byte 4 is read below as the length of a type 3 address, so five bytes must be there before
      // the reply is examined.
      if (s.bytes.size() < 5) continue;
      const unsigned char rep = static_cast<unsigned char>(s.bytes[1]);
      const unsigned char type = static_cast<unsigned char>(s.bytes[3]);
      // The reply's length depends on its address type: 10 bytes for type 1, 22 for type 4, and 7
      // plus the address length for type 3, so 47 for a 40-character address. For an unknown type
      // it stays 0, which is treated as a failure because the start of the file could not be
      // found.
      size_t length = 0;
      if (type == 1) length = 4 + 4 + 2;
      if (type == 3) length = 4 + 1 + static_cast<unsigned char>(s.bytes[4]) + 2;
      if (type == 4) length = 4 + 16 + 2;
      if (s.bytes[0] != 5 || rep != 0 || length == 0) {
        Log("[S5B] SOCKS5 CONNECT failed (n=%d, rep=0x%02x)\n", static_cast<int>(s.bytes.size()), rep);
        s.state = kFinished;
        continue;
      }
      if (s.bytes.size() < length) continue;
      Log("[S5B] SOCKS5 CONNECT success! Sending streamhost-used IQ\n");
      // What came with the reply is the file's first bytes.
      const std::string first = s.bytes.substr(length);
      s.bytes.clear();
      // The file is still empty at this point, so the size of this piece alone is compared. With a
      // 47-byte reply and 60 bytes buffered, it is 13 bytes.
      if (static_cast<int64_t>(first.size()) > s.size || !s.file.append(first.data(), first.size())) {
        Log("[S5B] Stream for sid=%s exceeds the offered %ld bytes; dropped\n", key.sid.c_str(),
            static_cast<long>(s.size));
        s.state = kFinished;
        continue;
      }
      // Tells the sender which streamhost was reached, as the answer to its original request.
      // Without a connection the answer is left out and the stream still goes on to kReceiving.
      if (Session* session = connected_session(key.profile)) {
        xmpp_stanza_t* used = xmpp_iq_new(ctx_, "result", s.iq_id.c_str());
        xmpp_stanza_set_to(used, key.sender.c_str());
        xmpp_stanza_t* query = add_child(used, new_element(ctx_, "query", kBytestreams));
        xmpp_stanza_set_attribute(query, "sid", key.sid.c_str());
        xmpp_stanza_t* host = add_child(query, new_element(ctx_, "streamhost-used"));
        xmpp_stanza_set_attribute(host, "jid", s.host_jid.c_str());
        send(*session, used);
      }
      s.state = kReceiving;
    }
    // Reached in the same pass after the CONNECT reply too, so a small file that came along with
    // it is finished at once. The offered size ends the transfer; there is no wait for the peer to
    // close.
    if (s.state == kReceiving && s.file.size() == s.size) {
      Log("[S5B] Received full file: %ld/%ld bytes\n", static_cast<long>(s.file.size()), static_cast<long>(s.size));
      Log("[S5B] Transfer complete: sid=%s filename=%s size=%ld\n", key.sid.c_str(), s.name.c_str(),
          static_cast<long>(s.file.size()));
      // Comes after the log lines because saving sets the file's size back to 0.
      SaveReceivedFile(key.profile, key.sender, key.sid, s.name, s.file);
      s.state = kFinished;
    }
  }
  // Finished sessions are only marked in the loop above and removed here, as erasing the current
  // entry there would invalidate the iteration.
  for (auto it = s5b_sessions_.begin(); it != s5b_sessions_.end();) {
    if (it->second.state == kFinished) {
      platform::close_socket(it->second.socket);
      it = s5b_sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace quillon::xmpp
