#pragma once
// Debug lines of a thread that must not format them (the rendering thread): each line is kept,
// its format and its arguments as they are, in a ring allocated once, and a thread of its own
// formats and logs it. Posting takes no lock, allocates nothing and never waits; a line that
// finds the ring full is dropped and counted (the next one logged says how many).
//
// The arguments are copied as they are (numbers, and pointers to strings that live for the whole
// program), so a line says what was true when it was posted: the times in it are taken then. A
// text of another's (FluidSynth's messages, raised on whichever thread calls it) is copied whole,
// up to kTextBytes.

#include <QLoggingCategory>

#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace later_log {

constexpr std::size_t kArgumentBytes = 64;
constexpr std::size_t kTextBytes = 256;

using Print = void (*)(const QLoggingCategory &category, const char *format, const unsigned char *arguments);
// Any thread: the line goes into the ring (or is dropped), the logging thread is rung.
void post(const QLoggingCategory &category, const char *format, Print print, const void *arguments, std::size_t bytes);
// Starts the logging thread, if it is not running (not from the thread that posts).
void start();
// Waits until every line posted before is logged (for tests and benchmarks).
void flush();
// Lines dropped for want of room so far.
int dropped();

// Any thread: a warning of `category`, `format` with `text` (copied now, cut to kTextBytes - 1
// bytes) for its one %s.
void warning(const QLoggingCategory &category, const char *format, const char *text);

template <typename... A>
void printWith(const QLoggingCategory &category, const char *format, const unsigned char *arguments)
{
    std::tuple<A...> values;
    std::memcpy(static_cast<void *>(&values), arguments, sizeof(values));
    std::apply([&](A... a) { QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug(format, a...); }, values);
}

// Posts one debug line of `category`, if its debug lines are on; formatted later as printf does.
template <typename... A>
void debug(const QLoggingCategory &category, const char *format, A... arguments)
{
    static_assert((std::is_trivially_copyable_v<A> && ...), "arguments are copied as bytes");
    static_assert(sizeof(std::tuple<A...>) <= kArgumentBytes, "too many arguments for one line");
    if (!category.isDebugEnabled())
        return;
    const std::tuple<A...> values(arguments...);
    post(category, format, &printWith<A...>, &values, sizeof(values));
}

}
