#pragma once
// The memory of a process and all its descendants (the browser engine runs in child
// processes), read from /proc: resident sets summed, and the proportional set size, which
// counts a page shared by several processes only once in all; and the process of a tree that
// runs a given program (Wine's process for a Windows program). Linux only, like the benchmarks.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

struct TreeMemory
{
    qint64 rssKb = 0;
    qint64 pssKb = 0;
    int processes = 0;
};

inline qint64 procFieldKb(const QString &path, const QByteArray &name)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(name)) {
            const QList<QByteArray> parts = line.mid(name.size()).simplified().split(' ');
            return parts.isEmpty() ? 0 : parts.first().toLongLong();
        }
    }
    return 0;
}

// Every process's children, from each one's parent in /proc/PID/stat.
inline std::map<qint64, std::vector<qint64>> processChildren()
{
    std::map<qint64, std::vector<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": comm may hold blanks, so read after the last ')'.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children[rest.at(1).toLongLong()].push_back(pid);
    }
    return children;
}

// The process of `root`'s tree (itself included) whose command's first word names `program`
// (a file name such as "kestrova.exe", compared without case and folder: Wine's process for a
// Windows program names it as the Windows path it was given); 0 when none does.
inline qint64 findInTree(qint64 root, const QString &program)
{
    const std::map<qint64, std::vector<qint64>> children = processChildren();
    std::vector<qint64> todo{root};
    while (!todo.empty()) {
        const qint64 pid = todo.back();
        todo.pop_back();
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            QString first = QString::fromLocal8Bit(cmdline.readAll().split('\0').first());
            first.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (first.section(QLatin1Char('/'), -1).compare(program, Qt::CaseInsensitive) == 0)
                return pid;
        }
        const auto c = children.find(pid);
        if (c != children.end())
            todo.insert(todo.end(), c->second.begin(), c->second.end());
    }
    return 0;
}

inline TreeMemory measureTree(qint64 root)
{
    std::map<qint64, std::vector<qint64>> children = processChildren();
    TreeMemory m;
    std::vector<qint64> todo{root};
    while (!todo.empty()) {
        const qint64 pid = todo.back();
        todo.pop_back();
        m.rssKb += procFieldKb(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
        m.pssKb += procFieldKb(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
        ++m.processes;
        for (qint64 c : children[pid])
            todo.push_back(c);
    }
    return m;
}
