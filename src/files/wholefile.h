#pragma once
// Writing a file whole or not at all, and reading one whole within a bound. Every writer of the program (scores, preferences, MIDI
// export) goes through wholefile::write: the bytes go to a temporary file beside the target,
// every write and the final flush are checked, and only a complete temporary file replaces the
// old one. On any failure the temporary file is dropped, the old file stays as it was and the
// reason is kept in *errorText.

#include <QByteArray>
#include <QString>

#include <functional>

namespace wholefile {

// False, with the reason in *errorText (when given), when the file could not be written whole;
// the file at `path` is then exactly as it was before the call.
bool write(const QString &path, const QByteArray &bytes, QString *errorText);

// ---- Reading a file whole, within a bound

enum class ReadStatus {
    Ok,
    NotRegular,   // a folder, a FIFO, a device, a socket: never opened for reading
    TooLarge,     // more than maxBytes
    CannotOpen,   // missing, not permitted, ...
    ReadError,
};

// Reads the regular file at `path` whole, when it holds at most maxBytes. Nothing else is read:
// the file is opened without waiting (a FIFO would block for good) and checked to be a regular
// file before one byte is read, and no more than maxBytes + 1 bytes are ever read (a file that
// grows meanwhile, or a device with no end, cannot fill the memory). On any status but Ok,
// *bytes is empty and *errorText (when given) says why.
ReadStatus read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorText);
// The same for a path in the system's own bytes (a name that is not valid UTF-8 included).
ReadStatus readNative(const QByteArray &path, qint64 maxBytes, QByteArray *bytes, QString *errorText);

// ---- Test seam

// The steps of a write, in order.
enum class Step { Open, Write, Flush, Commit };

// A hook asked before each step of every write: a non-empty answer makes that step fail with
// the answer as its error text (the steps before it have really been done; a Flush failure
// comes after the bytes were handed to the temporary file, as on a full disk). Tests set it
// where a small full file system cannot be mounted; nothing else may. An empty function
// removes it.
using FailureHook = std::function<QString(Step step, const QString &path)>;
void setFailureHook(FailureHook hook);

// Sets a hook for the lifetime of the object.
class ScopedFailureHook {
public:
    explicit ScopedFailureHook(FailureHook hook) { setFailureHook(std::move(hook)); }
    ~ScopedFailureHook() { setFailureHook({}); }
    ScopedFailureHook(const ScopedFailureHook &) = delete;
    ScopedFailureHook &operator=(const ScopedFailureHook &) = delete;
};

} // namespace wholefile
