// The configuration loader on any kestrova.conf: it must never crash, and what it accepts must
// work. An accepted service address makes requests the request routine can take apart, to the
// same host, with the action as the start of the query; an accepted code page keeps ASCII as
// itself; a refused value leaves the default and is named in the message with the file.

#include "core/AppConfig.h"
#include "base/LocalText.h"
#include "service/Protocol.h"
#include "service/RequestWriter.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_dir;
quint64 g_count = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (!g_dir)
        g_dir = std::make_unique<QTemporaryDir>();
    const QString path = g_dir->filePath(QStringLiteral("kestrova.conf"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(reinterpret_cast<const char *>(bytes), qint64(size));
        // The INI reader keeps files it has read by name, size and time: a time of its own
        // for each input.
        f.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(++g_count)), QFileDevice::FileModificationTime);
    }
    QString error;
    const AppConfig c = AppConfig::loadFrom(path, &error);
    const AppConfig d = AppConfig::defaults();

    if (c.serviceBase != d.serviceBase) {
        if (!AppConfig::serviceBaseProblem(c.serviceBase).isEmpty())
            abort();
        RequestTarget target;
        if (!RequestWriter::parseAddress(ServiceUrl(c.serviceBase, QStringLiteral("checklog"), {}), &target))
            abort();
        if (target.host.isEmpty() || target.port == 0 || target.query != QLatin1String("?action=checklog"))
            abort();
    }
    if (c.codePage != d.codePage) {
        if (!AppConfig::codePageKeepsAscii(c.codePage) || !LocalText::setCodePage(c.codePage))
            abort();
        LocalText::setCodePage(d.codePage);
    }
    if (!error.isEmpty() && !error.contains(path))
        abort();
    return 0;
}
