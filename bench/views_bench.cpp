// Result view loading and searching: a large delivery handed to a result view, timed
// from the delivery until the view shows it and reports its count, then a search for a
// word found in about 1% of the records; for the call log table (the shared base of the
// system tables), for the notes table with long notes (a note's title is its whole text:
// the delivery, which the scan thread makes, and the showing, which the GUI thread does,
// timed apart) and for the SMS view (conversations and their messages). Then one SMS
// conversation and one WeChat chat, each of 50,000 messages of mixed lengths and scripts:
// opened, the list's width changed once, and the list scrolled to its end, each timed from
// the call until the list has painted (the time the window cannot answer). A plain
// program; prints the times.
//
//   views_bench [records] [conversations]     (default 100000 1000; notes: records / 50)
#include "bench/NoPreviewService.h"
#include "gui/NSDirizaDataUpdateDelegate.h"
#include "gui/LazyMeasuredListView.h"
#include "views/chat/NSDirizaWXChatRecordView.h"
#include "views/system/NSDirizaCallLogView.h"
#include "views/system/NSDirizaRemindersView.h"
#include "views/system/NSDirizaSMSView.h"
#include "views/system/SystemTableModel.h"
#include "views/frame/ResultFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QAbstractItemView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

class CountDelegate : public NSDirizaDataUpdateDelegate {
  public:
    void UpdateDirizaFileNum(int, qint64 num) override { count = num; }
    qint64 count = -1;
};

double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

struct Timing {
    qint64 count = -1;
    double loadMs = 0;
    double deliverMs = 0; // of the load: the delivery itself (on the scan thread in the window)
    double searchMs = 0;
};

// Shows the view, hands it `data` and searches it for "marigold".
template <typename View, typename Data> Timing LoadAndSearch(View& view, const Data& data, QSize size) {
    CountDelegate delegate;
    view.setDelegate(&delegate);
    view.resize(size);
    view.show();
    QCoreApplication::processEvents();

    view.StartUpdateUI();
    QElapsedTimer load;
    load.start();
    view.AddDirizaFile(data);
    const double delivered = Ms(load);
    QCoreApplication::processEvents();
    view.UpdataUiFinish(); // the timer's tick, without its wait
    QCoreApplication::processEvents();
    Timing timing;
    timing.loadMs = Ms(load);
    timing.deliverMs = delivered;

    QElapsedTimer search;
    search.start();
    view.SearchKey(QStringLiteral("marigold"));
    QCoreApplication::processEvents();
    timing.searchMs = Ms(search);
    timing.count = delegate.count;
    view.setDelegate(nullptr);
    return timing;
}

QMap<QString, NSSMSHeadData> SmsData(int messages, int conversations) {
    QMap<QString, NSSMSHeadData> data;
    for (int c = 0; c < conversations; ++c) {
        NSSMSHeadData head;
        const QString key = QStringLiteral("+1 555 %1").arg(1000000 + c);
        head.setPhone(key);
        head.setName(QStringLiteral("Contact %1").arg(c));
        head.setBDelete(c % 10 == 0);
        data.insert(key, head);
    }
    auto heads = data.begin();
    for (int i = 0; i < messages; ++i, ++heads) {
        if (heads == data.end()) heads = data.begin();
        NSSMSData m;
        // One message in a hundred holds the word searched for.
        m.setContent(i % 100 == 7 ? QStringLiteral("Meet me at the Marigold, %1").arg(i)
                                  : QStringLiteral("See you tomorrow at %1 o'clock").arg(i % 24));
        m.setTime(QStringLiteral("2021/03/04 05:06:07"));
        m.setAlignment(i % 2);
        m.setNType(i % 2);
        m.setBDelete(i % 50 == 0);
        heads->mutableSMSDataList().append(m);
    }
    return data;
}

// One account with one chat of `count` messages: texts of one word to a few hundred
// characters in Latin, Chinese and Arabic script (some with emoji and line breaks), on
// both sides, with a call, a link and a picture whose file is missing now and then.
QMap<QString, NSWXChatRecordData> LongChat(int count) {
    const QString latin = QStringLiteral("see you at the station tomorrow morning, bring the tickets ");
    const QString chinese = QStringLiteral("我们明天早上在火车站见面，记得带上车票和护照。");
    const QString arabic = QStringLiteral("نلتقي غدا صباحا في المحطة ");
    const QString emoji = QString::fromUcs4(U"\U0001F600\U0001F44D ");
    NSWXChatFriendData chat;
    chat.setAccount(QStringLiteral("me"));
    chat.setFrinedAccount(QStringLiteral("同事-小陈"));
    QList<NSWXChatSMSData> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        NSWXChatSMSData m;
        m.setReceiveState(1 + i % 2);
        m.setBFromMe(i % 2 == 1);
        m.setCsWxId(i % 2 ? QStringLiteral("me") : QStringLiteral("同事-小陈"));
        m.setLDataTime(1570000000 + i * 37);
        m.setBDelete(i % 40 == 0);
        if (i % 97 == 5) {
            m.setEType(50);
            m.setCallTime(i % 300);
        } else if (i % 89 == 7) {
            m.setEType(49);
            m.setContent(QStringLiteral("https://example.com/article/%1").arg(i));
            m.setULRTitle(QStringLiteral("An article"));
        } else if (i % 83 == 3) {
            m.setEType(3);
            m.setContent(QStringLiteral("/nonexistent/thumb_%1.jpg").arg(i));
        } else {
            m.setEType(1);
            const QString& part = i % 3 == 0 ? latin : i % 3 == 1 ? chinese : arabic;
            // A quarter from a word to about eight hundred characters, the rest shorter.
            const quint32 spread = quint32(i) * 2654435761u;
            const int length = 1 + int(spread % (i % 4 == 0 ? 800u : 60u));
            QString text;
            while (text.size() < length)
                text += part + (i % 11 == 0 ? emoji : QString()) +
                        (i % 13 == 0 ? QStringLiteral("\n") : QString());
            text.truncate(length);
            m.setContent(text);
        }
        messages.append(m);
    }
    chat.setWXSMSData(std::move(messages));
    NSWXChatRecordData account;
    account.setAccount(QStringLiteral("me"));
    account.addWXChatFriendObj(&chat, QStringLiteral("wxid_colleague"));
    return {{QStringLiteral("me"), account}};
}

struct ChatTiming {
    double openMs = 0, widthMs = 0, endMs = 0;
    bool lastShown = false;
};

// Runs the posted work, the list's pending layout (without the wait a resize gives it)
// and a paint of the message list: what the window does before it can answer again.
double Settle(QAbstractItemView* list, const QElapsedTimer& since) {
    QCoreApplication::processEvents();
    list->indexAt(QPoint(0, 0)); // lays the rows out when a layout is pending
    list->viewport()->repaint();
    QCoreApplication::processEvents();
    return Ms(since);
}

// Times the opening of a list of `count` rows (`open`), a change of its width and a
// scroll to its end, each until the list has painted; the end must show the last row whole.
ChatTiming TimeLongList(QWidget& view, QAbstractItemView* list, int count,
                        const std::function<void()>& open) {
    Settle(list, QElapsedTimer());
    ChatTiming timing;
    QElapsedTimer clock;
    clock.start();
    open();
    timing.openMs = Settle(list, clock);
    clock.start();
    view.resize(900, 700);
    timing.widthMs = Settle(list, clock);
    clock.start();
    list->scrollToBottom();
    timing.endMs = Settle(list, clock);
    const int rows = list->model()->rowCount();
    const QRect cell = list->visualRect(list->model()->index(rows - 1, 0));
    timing.lastShown =
        rows == count && cell.isValid() && cell.top() >= 0 && cell.bottom() < list->viewport()->height();
    return timing;
}

ChatTiming OpenLongChat(int count) {
    NoPreviewService preview;
    NSDirizaWXChatRecordView view(preview);
    CountDelegate delegate;
    view.setDelegate(&delegate);
    view.resize(1100, 700);
    view.show();
    view.AddDirizaFile(LongChat(count));
    while (delegate.count < 0)
        QCoreApplication::processEvents();
    const ChatTiming timing =
        TimeLongList(view, view.MessageList(), count, [&] { view.SelectFriendsEvent(0); });
    view.setDelegate(nullptr);
    return timing;
}

// One conversation of `count` messages: texts of a few words to a few hundred characters
// in Latin, Chinese and Arabic script, some over several lines, on both sides, with a
// line that is no message now and then.
QMap<QString, NSSMSHeadData> LongConversation(int count) {
    const QString latin = QStringLiteral("see you at the station tomorrow morning, bring the tickets ");
    const QString han = QStringLiteral("明天早上在车站见，别忘了带票");
    const QString arabic = QStringLiteral("أراك في المحطة صباح الغد ");
    NSSMSHeadData head;
    const QString key = QStringLiteral("+1 555 0100");
    head.setPhone(key);
    head.setName(QStringLiteral("Long conversation"));
    QList<NSSMSData>& messages = head.mutableSMSDataList();
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString text;
        switch (i % 6) {
        case 0:
            text = latin.repeated(1 + i % 7);
            break;
        case 1:
            text = han.repeated(1 + i % 5);
            break;
        case 2:
            text = arabic.repeated(1 + i % 4);
            break;
        case 3:
            text = QStringLiteral("ok %1").arg(i);
            break;
        case 4:
            text = latin + QStringLiteral("\n") + han + QStringLiteral("\n") + arabic;
            break;
        default:
            text = QStringLiteral("%1 o'clock?").arg(i % 24);
            break;
        }
        NSSMSData m;
        m.setContent(text);
        m.setTime(QStringLiteral("2021/03/04 05:06:07"));
        m.setAlignment(i % 97 == 0 ? 2 : i % 2);
        m.setNType(i % 2);
        m.setBDelete(i % 50 == 0);
        messages.append(m);
    }
    return {{key, head}};
}

ChatTiming OpenLongConversation(int count) {
    NSDirizaSMSView view;
    CountDelegate delegate;
    view.setDelegate(&delegate);
    view.resize(1100, 700);
    view.show();
    view.StartUpdateUI();
    view.AddDirizaFile(LongConversation(count));
    QCoreApplication::processEvents();
    view.UpdataUiFinish();
    const ChatTiming timing =
        TimeLongList(view, view.SMSContentList(), count, [&] { view.SelectRowEvent(0); });
    view.setDelegate(nullptr);
    return timing;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Options of other benchmark programs are ignored.
    auto number = [&](int i, int fallback) {
        return argc > i && argv[i][0] != '-' ? std::atoi(argv[i]) : fallback;
    };
    const int records = number(1, 100000);
    const int conversations = number(2, 1000);
    if (records <= 0 || conversations <= 0) return 1;

    // The call log table (the shared base of the system result tables).
    QList<NSCallLogData> calls;
    calls.reserve(records);
    for (int i = 0; i < records; ++i) {
        NSCallLogData c;
        // One record in a hundred holds the word searched for.
        c.setName(i % 100 == 7 ? QStringLiteral("Marigold %1").arg(i) : QStringLiteral("Contact %1").arg(i));
        c.setPhone(QStringLiteral("+49 30 %1").arg(1000000 + i));
        c.setLDataTime(1600000000 + i * 60);
        c.setLDuration(i % 3600);
        c.setNType(i % 2);
        c.setBDelete(i % 10 == 0);
        calls.append(c);
    }
    NSDirizaCallLogView view;
    const Timing callLog = LoadAndSearch(view, calls, QSize(900, 600));

    // The frame's own part of the search (the shown rows, without the table).
    ResultFrame frame;
    {
        std::vector<char> deleted;
        std::vector<QStringList> texts;
        for (const NSCallLogData& c : calls) {
            deleted.push_back(c.bDelete() ? 1 : 0);
            texts.push_back({c.Phone().toLower(), c.Name().toLower()});
        }
        frame.SetRecords(std::move(deleted), std::move(texts));
    }
    QElapsedTimer frameOnly;
    frameOnly.start();
    frame.SetSearchKey(QStringLiteral("marigold"));
    const double frameMs = Ms(frameOnly);

    std::printf("call log table: %d records shown (count %lld) in %.1f ms\n", records, callLog.count,
                callLog.loadMs);
    std::printf("call log table: search for a word in 1%% of the records: %d rows in %.1f ms\n",
                view.Proxy()->rowCount(), callLog.searchMs);
    std::printf("  of which the shown rows: %d in %.1f ms\n", frame.ShownCount(), frameMs);

    // Notes whose title is their whole text: a long first line and some fifty lines.
    QList<NSRemindersData> notes;
    const int noteCount = std::max(1, records / 50);
    QString body;
    for (int line = 0; line < 50; ++line)
        body +=
            QStringLiteral("\nLine %1 of the note: the shopping list, the plans for the weekend").arg(line);
    for (int i = 0; i < noteCount; ++i) {
        NSRemindersData n;
        const QString text =
            (i % 100 == 7 ? QStringLiteral("Marigold seeds %1, ") : QStringLiteral("Note %1, ")).arg(i) +
            QString(400, u'x') + body;
        n.setTitle(text);
        n.setContent(text);
        n.setLDataTime(1600000000 + i * 60);
        n.setBDelete(i % 10 == 0);
        notes.append(n);
    }
    NSDirizaRemindersView notesView;
    const Timing notesTiming = LoadAndSearch(notesView, notes, QSize(900, 600));
    std::printf("notes table: %d long notes (%lld characters each) shown (count %lld) in %.1f ms, "
                "of which the delivery %.1f ms and the GUI thread %.1f ms\n",
                noteCount, (long long)notes.front().Title().size(), notesTiming.count, notesTiming.loadMs,
                notesTiming.deliverMs, notesTiming.loadMs - notesTiming.deliverMs);
    std::printf("notes table: search for a word in 1%% of the notes: %d rows in %.1f ms\n",
                notesView.Proxy()->rowCount(), notesTiming.searchMs);

    NSDirizaSMSView sms;
    const Timing messages = LoadAndSearch(sms, SmsData(records, conversations), QSize(1000, 600));
    std::printf("SMS view: %d messages in %d conversations shown (count %lld) in %.1f ms\n", records,
                conversations, messages.count, messages.loadMs);
    std::printf("SMS view: search for a word in 1%% of the messages: %d conversations in %.1f ms\n",
                sms.ConversationModel().rowCount(), messages.searchMs);

    // One long list of messages: "<what> of <count> messages opened in ...".
    auto printLongList = [](const char* what, int count, const ChatTiming& t) {
        std::printf(
            "%s of %d messages opened in %.1f ms, its width changed in %.1f ms, scrolled to its end in "
            "%.1f ms (last message %s)\n",
            what, count, t.openMs, t.widthMs, t.endMs, t.lastShown ? "shown whole" : "NOT shown");
    };
    const int longMessages = 50000;
    const ChatTiming conversation = OpenLongConversation(longMessages);
    printLongList("SMS view: one conversation", longMessages, conversation);
    const ChatTiming chat = OpenLongChat(longMessages);
    printLongList("WeChat chat view: a chat", longMessages, chat);
    return callLog.count == records && messages.count == records && notesTiming.count == noteCount &&
                   chat.lastShown && conversation.lastShown
               ? 0
               : 1;
}
