#pragma once
// The click-out record's warnings, said on the record's own threads, taken by a message
// handler of the test's own and looked at on the test's thread, rather than by the test
// framework's expected-message list: its pattern matching, run on the record's thread, crashed
// it under Wine, or left the process hanging at its end. Other messages go on as before.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class RecordWarnings
{
public:
    RecordWarnings()
    {
        QMutexLocker lock(&s_mutex);
        s_texts.clear();
        s_previous = qInstallMessageHandler(&RecordWarnings::handle);
    }
    ~RecordWarnings() { qInstallMessageHandler(s_previous); }
    RecordWarnings(const RecordWarnings &) = delete;
    RecordWarnings &operator=(const RecordWarnings &) = delete;

    int seen() const { return int(texts().size()); }
    QStringList texts() const
    {
        QMutexLocker lock(&s_mutex);
        return s_texts;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("click-out record"))) {
            QMutexLocker lock(&s_mutex);
            s_texts << text;
            return;
        }
        s_previous(type, context, text);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_texts;
    static inline QtMessageHandler s_previous = nullptr;
};
