/*
 * Runs a helper program that prints contacts as JSON, and turns such a JSON object into contacts
 * ready for import. The two halves are separate calls. The first is asynchronous and passes its
 * callback a parsed object or a failure; the second is a plain function that accepts the whole
 * list or refuses it with one message. In the first, output, process exit, start errors and the
 * time limit all meet in one finishing step, which lets the first result through and ignores later
 * ones.
 */
#include "ui/contacts/io/outlook_contacts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

#include "ui/domain/provisioning_payload.h"

namespace quillon::ui {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kUnreadable[] = "Unable to read Mac contacts.";
constexpr char kUnidentified[] = "Unable to identify a Mac contact.";
constexpr char kBadDetails[] = "Unable to read Mac contact details.";
constexpr char kBadPhoto[] = "Unable to read a Mac contact photo.";

// The true marks a failure of the run or its output; a program that could not be started is
// reported with false instead.
CorvaneRead format_failure(std::string message) { return {std::nullopt, true, std::move(message)}; }

CorvaneRead decode_document(const QByteArray& output) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8.decode(output);  // decoding is lazy: it runs on conversion
  if (utf8.hasError()) return format_failure("The Outlook response is not valid UTF-8.");
  std::optional<Json> document = parse_bounded_json(std::string_view(output.constData(), output.size()));
  if (!document) return format_failure("The Outlook response is not valid JSON.");
  if (!document->is_object()) return format_failure(kOutlookInvalidResponse);
  return {std::move(document), false, {}};
}

// A text member, empty when missing or not a text.
std::string text_of(const Json& object, const char* key) {
  // A member of another type, such as a number, is treated like a missing one and does not cause a
  // refusal.
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool blank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

// The labels each importable detail type may carry.
bool importable(int64_t type, int64_t label) {
  // The range is tested first, so the label lookup is done only for 0 to 8. The type sent by the
  // helper must then agree with the type that belongs to the label.
  if (label < 0 || label > 8 || contact_detail_label(label).type != type) return false;
  return type == 0 || type == 1 || type == 4;
}

}  // namespace

QString corvane_path() {
  // The canonical path resolves symbolic links, so the helper is looked for beside the real
  // executable and not beside a link to it.
  const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return QFileInfo(program).absoluteDir().filePath(QStringLiteral("Corvane"));
}

void readCorvane(std::function<void(CorvaneRead)> done, CorvaneOptions options) {
  // State shared by the handlers below. They run after readCorvane has returned, so each holds a
  // shared pointer to it.
  struct Run {
    std::function<void(CorvaneRead)> done;
    QByteArray output;
    qint64 max_bytes = 0;
    bool too_large = false;
    bool ended = false;
  };
  auto run = std::make_shared<Run>();
  run->done = std::move(done);
  run->max_bytes = options.max_bytes;
  auto* process = new QProcess();
  // Owned by the process object, so deleting the process also removes the timer.
  auto* timer = new QTimer(process);
  timer->setSingleShot(true);

  // The single way out for each outcome. ended is set before the kill because waiting for the
  // process can deliver its finished signal, which enters this function again and must return at
  // once. The process is removed with deleteLater since this code may be running inside one of its
  // own signals.
  const auto finish = [process, timer, run](CorvaneRead result) {
    if (run->ended) return;
    run->ended = true;
    timer->stop();
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(5000);
    }
    process->deleteLater();
    std::function<void(CorvaneRead)> callback = std::move(run->done);
    callback(std::move(result));
  };
  const auto collect = [process, run] {
    const QByteArray chunk = process->readAllStandardOutput();
    if (run->too_large || chunk.isEmpty()) return;
    // Tested before appending, so the buffer stays within max_bytes: with a limit of 10 and 8
    // bytes held, a chunk of 3 is discarded. The kill leads to the finished signal, which reports
    // the failed read.
    if (run->output.size() + chunk.size() > run->max_bytes) {
      run->too_large = true;
      process->kill();
      return;
    }
    run->output += chunk;
  };
  QObject::connect(process, &QProcess::readyReadStandardOutput, process, collect);
  QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
    // A process that fails to start sends no finished signal, so it has to end here. After a crash
    // finished does follow and handles the result.
    if (error == QProcess::FailedToStart) finish({std::nullopt, false, process->errorString().toStdString()});
  });
  QObject::connect(process, &QProcess::finished, process,
                   [run, collect, finish](int code, QProcess::ExitStatus status) {
                     // Picks up output that arrived since the last read signal, before the size
                     // flag and the buffer are judged.
                     collect();
                     if (run->too_large || status != QProcess::NormalExit || code != 0) {
                       finish(format_failure(kOutlookReadFailed));
                     } else {
                       finish(decode_document(run->output));
                     }
                   });
  QObject::connect(timer, &QTimer::timeout, process, [finish] { finish(format_failure(kOutlookTimedOut)); });

  process->setProgram(options.program.isEmpty() ? corvane_path() : options.program);
  process->setArguments({});
  process->setStandardErrorFile(QProcess::nullDevice());
  // Started before the process, so the limit includes the launch.
  timer->start(options.timeout);
  process->start(QIODevice::ReadOnly);
}

MacContactsParse parseMacContactsForImport(const Json& object, const std::string& source_prefix,
                                           const std::string& group_name) {
  MacContactsParse out;
  // Leaves data unset, so one bad element refuses the list as a whole and no partial import comes
  // out.
  const auto refuse = [&out](const char* message) {
    out.error = message;
    return out;
  };
  const auto contacts = object.find("contacts");
  if (contacts == object.end() || !contacts->is_array()) return refuse(kUnreadable);
  MacContactsImportData data;
  data.status = text_of(object, "status");
  for (const Json& element : *contacts) {
    if (!element.is_object() || !element.contains("identifier") || !element["identifier"].is_string()) {
      return refuse(kUnreadable);
    }
    const std::string identifier = element["identifier"].get<std::string>();
    // The length limit applies to prefix and identifier together, counted in UTF-16 code units as
    // QString does.
    const QString full = QString::fromStdString(source_prefix + identifier);
    if (blank(identifier) || identifier.find('\0') != std::string::npos || full.size() > kImportIdentifierMaxLength) {
      return refuse(kUnidentified);
    }
    std::string first = text_of(element, "firstName");
    const std::string last = text_of(element, "lastName");
    // The display name, and after it the organization, is used just when first and last name are
    // both blank, and it goes into the first name.
    if (blank(first) && blank(last)) {
      first = text_of(element, "displayName");
      if (blank(first)) first = text_of(element, "organization");
    }
    const auto details = element.find("details");
    if (details == element.end() || !details->is_array()) return refuse(kBadDetails);
    ImportedContact contact;
    bool has_primary = false;
    for (const Json& d : *details) {
      // The types are checked before the get calls below, which throw on a mismatch.
      if (!d.is_object() || !d.contains("value") || !d["value"].is_string() || !d.contains("label") ||
          !d["label"].is_number_integer() || !d.contains("type") || !d["type"].is_number_integer()) {
        return refuse(kBadDetails);
      }
      const std::string value = d["value"].get<std::string>();
      // A blank value is passed over before its label and type are judged, so it cannot cause a
      // refusal.
      if (blank(value)) continue;
      const int64_t label = d["label"].get<int64_t>(), type = d["type"].get<int64_t>();
      if (!importable(type, label)) return refuse(kBadDetails);
      ContactDetail detail;
      detail.label = label;
      detail.type = type;
      detail.value = value;
      // The first detail of type 0 becomes the primary one and also supplies the contact's number;
      // later phones stay unmarked.
      detail.primary = type == 0 && !has_primary;
      if (detail.primary) {
        has_primary = true;
        contact.number = value;
      }
      contact.draft.details.push_back(std::move(detail));
    }
    // Comes before the photo check, so an entry without names and details is skipped even if it
    // carries an image.
    if (blank(first) && blank(last) && contact.draft.details.empty()) continue;
    // A missing image or a null is accepted; anything else refuses the list.
    if (const auto image = element.find("image"); image != element.end() && !image->is_null()) return refuse(kBadPhoto);
    contact.draft.first_name = first;
    contact.draft.last_name = last;
    contact.draft.import_identifier = source_prefix + identifier;
    contact.group_name = group_name;
    data.contacts.push_back(std::move(contact));
  }
  // Set only after each element has passed, so data being present means that the whole list was
  // read.
  out.data = std::move(data);
  return out;
}

}  // namespace quillon::ui
