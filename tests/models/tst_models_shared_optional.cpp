// The shared optional parts of a message: copies share a part until one of them
// changes it, and a change never shows in another copy (of the message or of a list).
#include "support/test_registry.h"

#include "models/chat_message.h"

#include <QTest>

namespace {

// Builds a message with one optional part set, so the tests can follow that part through copies.
ChatMessage withMedia(const QString& path)
{
    ChatMessage message;
    message.id = QStringLiteral("1");
    MessageMedia media;
    media.path = path;
    media.fileName = QStringLiteral("a.png");
    message.media = media;
    return message;
}

} // namespace

class TestSharedOptional : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsLikeAnOptional()
    {
        SharedOptional<QString> none;
        // From here on the type is held to the behaviour of std::optional: an empty one equals
        // nullopt, falls back in value_or() and throws the standard exception from value().
        QVERIFY(!none);
        QVERIFY(none == std::nullopt);
        QCOMPARE(none.value_or(QStringLiteral("fallback")), QStringLiteral("fallback"));
        QVERIFY(!std::optional<QString>(none));
        QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, none.value());

        SharedOptional<QString> some = QStringLiteral("text");
        QVERIFY(some.has_value());
        QCOMPARE(*some, QStringLiteral("text"));
        QCOMPARE(some->size(), 4);
        QCOMPARE(std::optional<QString>(some), std::optional<QString>(QStringLiteral("text")));
        QVERIFY(some == SharedOptional<QString>(QStringLiteral("text")));
        QVERIFY(!(some == none));
        some = std::nullopt;
        QVERIFY(!some);
        // Filling it again after it was emptied must work as well as the first time.
        some.emplace(QStringLiteral("again"));
        QCOMPARE(some.value(), QStringLiteral("again"));
        some.reset();
        QVERIFY(!some.has_value());
    }

    void changedCopyLeavesTheOthersAlone()
    {
        const ChatMessage original = withMedia(QStringLiteral("hash-1"));
        ChatMessage copy = original;
        // Both addresses are taken through const access. Mutable access is the point where a copy
        // has to get its own part, so without as_const the check itself would end the sharing.
        QCOMPARE(&*std::as_const(copy).media, &*original.media); // one part for both until one changes
        copy.media->path = QStringLiteral("hash-2");
        QCOMPARE(original.media->path, QStringLiteral("hash-1"));
        QCOMPARE(copy.media->path, QStringLiteral("hash-2"));
        // The field that was not touched must be carried over when the part is split off.
        QCOMPARE(copy.media->fileName, std::optional<QString>(QStringLiteral("a.png")));

        QList<ChatMessage> list{original, original};
        QList<ChatMessage> other = list;
        // Two layers of sharing are involved: writing through list[1] first separates the list
        // from "other", but the copied messages still share their parts, which must then split as
        // well.
        list[1].media->path = QStringLiteral("hash-3");
        // Emptying a part drops it from this message alone; the other holders keep theirs.
        list[0].media.reset();
        QCOMPARE(other.at(0).media->path, QStringLiteral("hash-1"));
        QCOMPARE(other.at(1).media->path, QStringLiteral("hash-1"));
        QCOMPARE(list.at(1).media->path, QStringLiteral("hash-3"));
        QVERIFY(!list.at(0).media);
    }

    void changesAndCacheFormKeepTheParts()
    {
        ChatMessage message = withMedia(QStringLiteral("hash-1"));
        QuotedMessagePreview quote;
        quote.mid = 5;
        quote.content = QStringLiteral("quoted");
        message.quotePreview = quote;
        // Parts that were set come back from the JSON form, and parts that were not set stay empty
        // instead of becoming default objects.
        const ChatMessage read = ChatMessage::fromJson(message.toJson(), 1);
        QCOMPARE(read.media->path, QStringLiteral("hash-1"));
        QCOMPARE(read.quotePreview->content, QStringLiteral("quoted"));
        QVERIFY(!read.forwardPreview);
        QVERIFY(!read.mergedForward);

        ChatMessage::Changes changes;
        // A flag of its own asks for the removal. The copy loses the media but keeps the quote,
        // and the source message keeps both.
        changes.clearMedia = true;
        const ChatMessage cleared = message.copyWith(changes);
        QVERIFY(!cleared.media);
        QVERIFY(message.media);
        QCOMPARE(cleared.quotePreview->content, QStringLiteral("quoted"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSharedOptional)
#include "tst_models_shared_optional.moc"
