// Storing a fetched mail from the history viewer's boxes.
#include "client/mainwindow/savemail.h"

#include <algorithm>

#include "client/mainwindow/globals.h"
#include "client/records/recordfile.h"
#include "platform/codepage.h"
#include "platform/vbstring.h"

namespace records {
namespace {

RecordBufferSource& source() {
  static RecordBufferSource s;
  return s;
}

}  // namespace

void setRecordBufferSource(RecordBufferSource s) { source() = std::move(s); }
const RecordBufferSource& recordBufferSource() { return source(); }

QString senderForField(const QString& sender, std::size_t width) {
  // (The field holds width characters in memory as well: a character
  // beyond the BMP takes two of them, though one "?" on file.)
  auto size = [](const QString& t) { return std::max<std::size_t>(cp932::byteLength(t), t.size()); };
  if (size(sender) <= width || !sender.endsWith(u'>')) return sender;
  const qsizetype open = sender.lastIndexOf(u'<');
  if (open <= 0) return sender;
  const QString address = sender.mid(open);
  const std::size_t addressBytes = size(address);
  if (addressBytes + 1 >= width) return sender;  // no room for a name: cut as any text
  QString name = sender.left(open);
  name = vb::RTrim(name);
  // A quoted name keeps its closing quote.
  const bool quoted = name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"');
  if (quoted) name = name.mid(1, name.size() - 2);
  const std::size_t room = width - addressBytes - 1 - (quoted ? 2 : 0);
  // Whole characters (a pair of surrogates is one) while they fit.
  std::size_t used = 0;
  qsizetype keep = 0;
  while (keep < name.size()) {
    const qsizetype len = name.at(keep).isHighSurrogate() && keep + 1 < name.size() ? 2 : 1;
    const std::size_t bytes = size(name.mid(keep, len));
    if (used + bytes > room) break;
    used += bytes;
    keep += len;
  }
  name.truncate(keep);
  name = vb::RTrim(name);
  if (quoted) name = u'"' + name + u'"';
  return name.isEmpty() ? address : name + u' ' + address;
}

void fillFromViewer(MailRecord& rec, const ViewerBoxes& boxes) {
  rec.Subject = vb::Trim(boxes.subject);
  rec.FromTo = senderForField(vb::Trim(boxes.sender), decltype(rec.FromTo)::kWidth);
  rec.MailDate = vb::Trim(boxes.date);
  rec.Body = vb::Trim(boxes.body);
  rec.Live = 1;
  rec.LineEnd = kCrLf;
}

namespace {

bool saveFromViewer(MailRecord& rec, const QString& file, std::int16_t n, QString* error) {
  if (!source()) {
    if (error) *error = QStringLiteral("受信メールの表示欄がありません。");
    return false;
  }
  fillFromViewer(rec, source()());
  MailFile f(file);
  if (!f.write(n, rec)) {
    if (error) *error = f.errorText();
    return false;
  }
  return true;
}

}  // namespace
}  // namespace records

bool SaveReceivedMail(std::int16_t n, QString* error) {
  return records::saveFromViewer(ReceivedMailRec, records::kReceivedFile, n, error);
}

bool SaveVipMail(std::int16_t n, QString* error) {
  return records::saveFromViewer(VipMailRec, records::kVipFile, n, error);
}
