#pragma once
#include <cstdint>
#include <string>

// Whether an SMS date (Unix seconds) is a date at all: 0 stands for none known (the
// record lost it, or none was stored), and a negative stored value is no date either.
inline bool isKnownSmsDate(int64_t date) {
    return date > 0;
}

// One message inside an SMS conversation.
struct SmsMessageRecord {
    bool deleted = false; // carved out of free space
    uint8_t type = 0;     // 1 = sent by the device owner, 0 = received
    std::string text;     // never empty
    int64_t date = 0;     // Unix seconds; 0 (or a negative stored value) when no date is known
    SmsMessageRecord* prev = nullptr;
    SmsMessageRecord* next = nullptr;
};
