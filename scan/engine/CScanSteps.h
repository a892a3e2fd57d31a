#pragma once
#include <functional>

class CScanManager;

// The parser runs of a scan, one entry per step of CScanManager::ScanDatabases. Each
// entry constructs its parser with the scan manager as owner, runs its Scan and
// deletes it; an empty entry is a step whose parser is absent (its list is still
// reported). Tests replace entries with fakes.
struct CScanSteps {
    using Run = std::function<bool(CScanManager&)>;
    using AccountRun = std::function<bool(CScanManager&, int accountIndex)>;
    // Runs the session parser of an account and, when `withChats`, the chat parser
    // over it, within the session parser's lifetime.
    using SessionRun = std::function<bool(CScanManager&, int accountIndex, bool withChats)>;
    // The steps a parser will count (its SetProgressSteps) in this scan, asked before it
    // runs: parsers that report under one text one after the other count on one counter.
    using Count = std::function<int(CScanManager&)>;
    using AccountCount = std::function<int(CScanManager&, int accountIndex)>;

    Run bookmarks;               // CBookMark
    Run calendar;                // CCalendar
    Run reminders;               // CReminder
    Run remindersEx;             // CReminderEx
    Run notes;                   // CMemo
    Run contacts;                // CAddressBook
    Run callHistory;             // CCallHistory
    Run sms;                     // CSMS
    AccountRun wxAddressBook;    // CWxAddressBook
    SessionRun wxSessionAndChat; // CWxSession, then CWxChat
    Run whatsApp;                // CWaChat

    // Steps of the parsers that share a text: without both counts of a pair, each of
    // the two counts on its own.
    Count remindersSteps, remindersExSteps;
    AccountCount wxAddressBookSteps, wxSessionSteps;

    // The steps of every parser this build has.
    static CScanSteps Default();
};
