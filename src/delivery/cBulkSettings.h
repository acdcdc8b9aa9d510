#pragma once

#include "delivery/ByteStream.h"

#include <QString>

namespace qvl {

// Account and delivery settings of one connection start; the run fills a
// fresh one every time it starts a connection.
struct cBulkSettings
{
    QString Account_UserID;
    QString Account_Password;
    QString Sender_Email;
    QString Sender_Name;
    int Account_Authentication = 0; // 0 none, 1 POP, 2 SMTP AUTH, 3 APOP
    bool Delivery_Singly = true;
    int Delivery_Interval = 0;      // ms between groups, 0 none
    int Delivery_Group = 0;         // group size, 0 none
    bool Delivery_TestMode = false;
    int Account_SMTPAuthType = 0;   // 0 LOGIN, 1 PLAIN, 2 CRAM-MD5
    QString Account_POPAddress;
    int Account_POPSecureLevel = 0;

    // Certificates the account trusts beyond the system store: the one
    // certificate the user accepted (by fingerprint) and extra CAs.
    TlsTrust Account_TlsTrust;
};

} // namespace qvl
