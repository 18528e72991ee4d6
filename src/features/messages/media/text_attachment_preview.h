#pragma once

#include "features/messages/media/attachment_rules.h"
#include "models/file_attachment.h"

#include <QByteArray>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

// The text of a text attachment in a 400-px box: the first mebibyte at most,
// read off the user-interface thread, with a note when the file is longer.
class TextAttachmentPreview : public QWidget
{
    Q_OBJECT
public:
    TextAttachmentPreview(FileAttachment attachment, QString url, std::optional<QByteArray> bytes,
                          std::optional<QString> cachedFile, bool withDownload, QWidget* parent = nullptr);

    enum class State { loading, loaded, failed };
    State state() const { return m_state; }
    QString text() const;
    bool truncated() const { return m_truncated; }
    QPushButton* retryButton() const { return m_retry; }
    void retry();

Q_SIGNALS:
    void stateChanged();
    void downloadRequested();

private:
    void load();
    void finish(std::optional<TextPreview> preview);

    FileAttachment m_attachment;
    QString m_url;
    std::optional<QByteArray> m_bytes;
    std::optional<QString> m_cachedFile;
    State m_state = State::loading;
    bool m_truncated = false;
    quint64 m_generation = 0;
    QStackedLayout* m_stack = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_note = nullptr;
};

// Reads at most kTextPreviewLimit bytes of a text address (plain GET, the
// rest is not fetched); none on a status outside 2xx or a network error.
QCoro::Task<std::optional<TextPreview>> fetchTextPreview(QString url);
