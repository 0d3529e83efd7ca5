// Conversion of the list files' records between memory and file.
#include "client/records/mailrecord.h"

#include "platform/codepage.h"

#include <iconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace records {
namespace {

// Length of the field without its trailing blanks. Bodies are mostly
// padding, so the blanks are skipped 64 bytes at a time.
std::size_t contentLength(const char* p, std::size_t n) {
#if defined(__SSE2__)
  // Trims the padding 64 bytes at a time from the end: the four 16-byte compares are and-ed, so
  // the mask is 0xFFFF only when all 64 bytes are blanks. For a 32,000-byte Body holding 10 bytes
  // of text, 499 blocks drop 31,936 bytes and stop at n = 64. The 8-byte loop then brings n to 16,
  // and the byte loop brings it to 10.
  const __m128i blank = _mm_set1_epi8(' ');
  while (n >= 64) {
    const char* q = p + n - 64;
    __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), blank);
    __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)), blank);
    __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32)), blank);
    __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48)), blank);
    if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) != 0xFFFF) break;
    n -= 64;
  }
#endif
  // Eight blank bytes; since all bytes are equal, the comparison does not depend on byte order.
  // memcpy reads the word without an alignment requirement.
  constexpr std::uint64_t blanks = 0x2020202020202020ull;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    if (w != blanks) break;
    n -= 8;
  }
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

// CP932 decoding by table, for the fields of whole lists: the same result
// as cp932::decode (the table is filled from the same conversion), without
// a conversion call per field. A character that is not CP932 (an unassigned
// double-byte pair, or a byte that stands alone) gives one U+FFFD.
class DecodeTable {
 public:
  // pair_ is indexed by lead << 8 | trail and starts at kInvalid, which marks a pair with no
  // character. If the converter cannot be opened, every byte stays Invalid and maps to U+FFFD.
  DecodeTable() : pair_(65536, kInvalid) {
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    for (int b = 0; b < 256; ++b) {
      kind_[b] = Invalid;
      single_[b] = 0xFFFD;
      if (cd == reinterpret_cast<iconv_t>(-1)) continue;
      char in[2] = {static_cast<char>(b), 0};
      char16_t out[4];
      // A byte that converts on its own is a single-byte character; one that leaves the input
      // incomplete is a lead, and all 256 trail bytes are tried after it.
      Result r = convert(cd, in, 1, out);
      if (r == Result::One) {
        kind_[b] = Single;
        single_[b] = out[0];
      } else if (r == Result::Incomplete) {
        kind_[b] = Lead;
        for (int t = 0; t < 256; ++t) {
          in[1] = static_cast<char>(t);
          if (convert(cd, in, 2, out) == Result::One) pair_[static_cast<std::size_t>(b << 8 | t)] = out[0];
        }
      }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  // Decodes into a scratch buffer first, so that the text takes no more
  // memory than its characters need.
  QString decode(const char* p, std::size_t n) const {
    const std::size_t units = decodeToScratch(p, n);
    return QString(reinterpret_cast<const QChar*>(scratch().data()), static_cast<qsizetype>(units));
  }

  // The same into into, in its own storage when that is not shared and
  // holds the text without much to spare.
  void decodeInto(QString& into, const char* p, std::size_t n) const {
    const std::size_t units = decodeToScratch(p, n);
    const auto k = static_cast<qsizetype>(units);
    const qsizetype cap = into.capacity();
    // Storage is reused only when it is unshared, large enough and not much larger. For k = 40, a
    // capacity of 50 (slack 10 ≤ 13) is reused; a capacity of 60 (slack 20) gets a new string.
    if (k > 0 && into.isDetached() && cap >= k && cap - k <= k / 8 + 8) {
      into.resize(k);
      std::memcpy(static_cast<void*>(into.data()), scratch().data(), units * sizeof(char16_t));
    } else {
      into = QString(reinterpret_cast<const QChar*>(scratch().data()), k);
    }
  }

 private:
  static std::vector<char16_t>& scratch() {
    // Kept per thread, so the threads of scanShared each decode into their own buffer; it only
    // ever grows.
    static thread_local std::vector<char16_t> buf;
    return buf;
  }

  // Decodes n bytes into scratch(); returns the number of UTF-16 units.
  std::size_t decodeToScratch(const char* p, std::size_t n) const {
    std::vector<char16_t>& buf = scratch();
    // Each byte yields at most one unit, so n units are enough; the extra 16 keep the 16-unit
    // stores below inside the buffer.
    if (buf.size() < n + 16) buf.resize(n + 16);
    char16_t* o = buf.data();
    char16_t* const start = o;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = 0;
    while (i < n) {
      const unsigned char b = u[i];
      if (b < 0x80) {
#if defined(__SSE2__)
        // The single-byte characters from here, up to sixteen at a time.
        if (i + 16 <= n) {
          // Bytes are widened to units by interleaving them with zero. The movemask bits mark
          // bytes ≥ 0x80, and ctz finds the first of them, so only the units before it are kept.
          // For "ab" followed by 0x82, k = 2, and the unit stored for 0x82 is overwritten next.
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
          const __m128i zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
          const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
          const unsigned k = mask == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(mask));
          o += k;
          i += k;
          continue;
        }
#endif
        *o++ = single_[b];
        ++i;
      } else if (kind_[b] == Lead) {
        // A lead byte at the end of the field has no trail byte and counts as an invalid pair.
        const char16_t c = i + 1 < n ? pair_[static_cast<std::size_t>(b << 8 | u[i + 1])] : kInvalid;
        if (c != kInvalid) {
          *o++ = c;
          i += 2;
        } else {
          *o++ = 0xFFFD;
          // A lead and a following byte that cp932::isTrailByte accepts are taken together, so an
          // unassigned pair gives one U+FFFD, not two.
          i += i + 1 < n && cp932::isTrailByte(u[i + 1]) ? 2 : 1;
        }
      } else {
        *o++ = single_[b];
        ++i;
      }
    }
    return static_cast<std::size_t>(o - start);
  }

  enum Kind : unsigned char { Invalid, Single, Lead };
  enum class Result { One, Incomplete, Bad };
  static constexpr char16_t kInvalid = 0xFFFF;

  static Result convert(iconv_t cd, char* in, std::size_t n, char16_t* out) {
    // Resets the converter's state, so that an incomplete byte left by an earlier call does not
    // join this input.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = in;
    std::size_t il = n;
    char* op = reinterpret_cast<char*>(out);
    std::size_t ol = 8;
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r == static_cast<std::size_t>(-1)) return errno == EINVAL ? Result::Incomplete : Result::Bad;
    // One only when all input was consumed and exactly one UTF-16 unit (2 bytes) came out; a
    // character needing two units counts as Bad.
    return (il == 0 && op == reinterpret_cast<char*>(out) + 2) ? Result::One : Result::Bad;
  }

  Kind kind_[256];
  char16_t single_[256];
  std::vector<char16_t> pair_;
};

const DecodeTable& decodeTable() {
  // Built once, on first use, by the thread-safe initialisation of a function-local static.
  static const DecodeTable t;
  return t;
}

}  // namespace

QString decodeField(std::string_view bytes) { return decodeTable().decode(bytes.data(), bytes.size()); }

void putField(char* out, const QString& text, std::size_t width) {
  // cp932::cut gives at most width bytes; the rest of the field is filled with blanks.
  const std::string bytes = cp932::encode(text);
  const std::string_view cut = cp932::cut(bytes, width);
  std::memcpy(out, cut.data(), cut.size());
  std::memset(out + cut.size(), ' ', width - cut.size());
}

QString takeField(const char* in, std::size_t width) {
  return decodeTable().decode(in, contentLength(in, width));
}

void takeFieldInto(QString& into, const char* in, std::size_t width) {
  decodeTable().decodeInto(into, in, contentLength(in, width));
}

void putLive(char* out, std::int16_t live) {
  const std::uint16_t v = static_cast<std::uint16_t>(live);
  out[0] = static_cast<char>(v & 0xFF);
  out[1] = static_cast<char>(v >> 8);
}

std::int16_t takeLive(const char* in) {
  // Low byte first: bytes 01 00 give 1, and FF FF give -1 through the unsigned-to-signed cast.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(in[0]) |
                                                              (static_cast<unsigned char>(in[1]) << 8)));
}

// The line end is taken as it stands (its two bytes, blanks included).
static QString takeLineEnd(const char* in) {
  // Any other two bytes are decoded as they stand, without trimming.
  if (in[0] == '\r' && in[1] == '\n') return kCrLf;  // shared, no copy
  return decodeTable().decode(in, 2);
}

void MailRecord::toBytes(char* out) const {
  // The offsets follow the layout in the header and add up to kSize, 32,284.
  putField(out + 0, Subject, 100);
  putField(out + 100, MailDate, 90);
  putField(out + 190, FromTo, 90);
  putField(out + 280, Body, 32000);
  putField(out + 32280, LineEnd, 2);
  putLive(out + 32282, Live);
}

void MailRecord::fromBytes(const char* in) {
  // takeFieldInto reuses each QString's storage when a list is read again into the same records;
  // the other record types build new strings with takeField.
  takeFieldInto(Subject.raw(), in + 0, 100);
  takeFieldInto(MailDate.raw(), in + 100, 90);
  takeFieldInto(FromTo.raw(), in + 190, 90);
  takeFieldInto(Body.raw(), in + 280, 32000);
  LineEnd.setRaw(takeLineEnd(in + 32280));
  Live = takeLive(in + 32282);
}

void SpamKeywordRecord::toBytes(char* out) const {
  putField(out + 0, LineEnd, 2);
  putLive(out + 2, Live);
  putField(out + 4, Keyword, 200);
}

void SpamKeywordRecord::fromBytes(const char* in) {
  LineEnd.setRaw(takeLineEnd(in + 0));
  Live = takeLive(in + 2);
  Keyword.setRaw(takeField(in + 4, 200));
}

void AddressRecord::toBytes(char* out) const {
  putField(out + 0, Name, 90);
  putField(out + 90, LineEnd, 2);
  putLive(out + 92, Live);
  putField(out + 94, Address, 90);
}

void AddressRecord::fromBytes(const char* in) {
  Name.setRaw(takeField(in + 0, 90));
  LineEnd.setRaw(takeLineEnd(in + 90));
  Live = takeLive(in + 92);
  Address.setRaw(takeField(in + 94, 90));
}

void CcAddressRecord::toBytes(char* out) const {
  putLive(out + 0, Live);
  putField(out + 2, Address, 90);
}

void CcAddressRecord::fromBytes(const char* in) {
  Live = takeLive(in + 0);
  Address.setRaw(takeField(in + 2, 90));
}

// Kind numbers 1 to 6 map to the six mail lists; the held, address and keyword files have no kind.
QString mailListFile(int kind) {
  switch (kind) {
    case 1: return kReceivedFile;
    case 2: return kSentFile;
    case 3: return kGoldSafeFile;
    case 4: return kSilverSafeFile;
    case 5: return kBronzeSafeFile;
    case 6: return kVipFile;
    default: return QString();
  }
}

QString twinOf(const QString& listFile) {
  // lastIndexOf gives -1 when there is no separator, so the folder is empty and the name is whole.
  // "\★MAilData\xqmdata2.data" splits at index 10 into "\★MAilData\" and "xqmdata2.data".
  const qsizetype slash = std::max(listFile.lastIndexOf(u'\\'), listFile.lastIndexOf(u'/'));
  const QString folder = listFile.left(slash + 1);
  QString name = listFile.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot at position 0 is kept, and only the last extension goes: "xqmdata2.data" becomes
  // "xqmdata2".
  if (dot > 0) name.truncate(dot);
  // Only ASCII a–z are raised by 32, giving "XQMDATA2"; other characters such as ★ are left as
  // they are.
  for (QChar& c : name)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  return folder + name + QStringLiteral(".TMP");
}

}  // namespace records
