// The client's module-wide variables.
#include "client/mainwindow/globals.h"

// Starts at 0, which is none of the history viewer's kinds 1..6, so mailListBuffer gives nullptr
// for it until a window sets a list kind.
std::int16_t MailListKind = 0;
std::int16_t FileNo = 0;
std::int16_t LoopCounter = 0;
std::int16_t CurrentRecordNo = 0;

QString SmtpServer;
QString PopServer;
QString FromAddress;
QString OwnAddress;
std::int16_t UseApop = 0;
QString UserId;
QString UserPassword;

// Each buffer outlives every window, so a record read in one window is still there when another
// reads the same global.
records::MailRecord ReceivedMailRec;
records::MailRecord SentMailRec;
records::MailRecord GoldSafeRec;
records::MailRecord SilverSafeRec;
records::MailRecord BronzeSafeRec;
records::MailRecord VipMailRec;
records::MailRecord HeldMailRec;
records::MailRecord HeldReplyRec;
records::SpamKeywordRecord SpamKeywordRec;
records::AddressRecord AddressRec;
records::CcAddressRecord CcAddressRec;

namespace records {

// A plain switch over the viewer's kinds; the composer's values 0, 10 and 1000 all fall to
// default, so a caller has to test for nullptr before use.
MailRecord* mailListBuffer(int kind) {
  switch (kind) {
    case 1: return &ReceivedMailRec;
    case 2: return &SentMailRec;
    case 3: return &GoldSafeRec;
    case 4: return &SilverSafeRec;
    case 5: return &BronzeSafeRec;
    case 6: return &VipMailRec;
    default: return nullptr;
  }
}

}  // namespace records
