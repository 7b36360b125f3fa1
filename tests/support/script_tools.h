#pragma once
// Programs of a test's own: shell scripts in a temporary folder, put first on the search path
// in place of a tool the program runs (a gsettings that hangs, say), and the processes they
// leave, looked at from outside.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

// A shell script of the test's own in dir, executable.
inline bool writeScript(const QTemporaryDir &dir, const QString &name, const QString &body)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(("#!/bin/sh\n" + body + "\n").toUtf8()) > 0
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// An empty file at path (a picture the program only names, say); false when it cannot be made.
inline bool writeEmptyFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

inline QString readFile(const QTemporaryDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The folder goes first on the search path while this lives.
struct PathFirst {
    explicit PathFirst(const QTemporaryDir &dir) : path(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
    }
    ~PathFirst() { qputenv("PATH", path); }
    PathFirst(const PathFirst &) = delete;
    PathFirst &operator=(const PathFirst &) = delete;
    QByteArray path;
};

// No such process any more: ended and reaped (a zombie is not gone).
inline bool processGone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// The process has ended: gone, or a zombie. A process whose parent has died is reaped by
// whoever adopts it, which may be late or never in a container; that is not ours to wait for.
inline bool processEnded(pid_t pid)
{
    if (processGone(pid))
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    const qsizetype nameEnd = text.lastIndexOf(')');   // "pid (name) state ..."
    if (nameEnd < 0 || nameEnd + 2 >= text.size())
        return true;   // gone between the two looks
    const char state = text.at(nameEnd + 2);
    return state == 'Z' || state == 'X';
}

// Kills the processes when the test has failed, so that a failing run leaves no sleeper behind.
struct KillWhenFailed {
    QList<pid_t> pids;
    ~KillWhenFailed()
    {
        if (QTest::currentTestFailed()) {
            for (pid_t pid : pids)
                ::kill(pid, SIGKILL);
        }
    }
};
