// pidigits: writes the first 65,536 hexadecimal digits of the fractional part of pi, in lower
// case, followed by one carriage return and nothing else, to the file named on the command
// line. It runs at build time; the hidden label Data0 shows the file's text.
//
// Method: pi = 176 atan(1/57) + 28 atan(1/239) - 48 atan(1/682) + 96 atan(1/12943), each
// arctangent series summed in fixed point (base 2^32, with guard words) on a thread of its own.
// The result is then checked before anything is written:
//  - the truncation error bound must not reach into the digits (the guard words decide);
//  - at every 4,096th digit and at the last block the digits must agree with
//    Bailey-Borwein-Plouffe digit extraction, an independent method in floating point;
//  - the text must start "243f6a8885a308d3" and end "8d28838d3ba5d46f".
// Any failure writes nothing and exits with status 1, which stops the build.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kHexDigits = 65536;
constexpr int kFracWords = kHexDigits / 8;                 // 8 hex digits per 32-bit word
constexpr int kGuardWords = 4;                             // 128 bits beyond the last digit
constexpr int kWords = 1 + kFracWords + kGuardWords;       // word 0 is the integer part
constexpr std::string_view kFirstDigits = "243f6a8885a308d3";
constexpr std::string_view kLastDigits = "8d28838d3ba5d46f";

// Division of (rem * 2^32 + word) by a fixed d < 2^32, with rem < d, through a precomputed
// reciprocal: one 128-bit multiply and at most one correction instead of a hardware divide.
struct Divisor {
    explicit Divisor(uint64_t divisor) : d(divisor), inv(UINT64_MAX / divisor) {}
    uint64_t d;
    uint64_t inv;   // floor((2^64 - 1) / d); the estimate below is q or q - 1
};

inline uint32_t divStep(uint64_t &rem, uint32_t word, const Divisor &dv)
{
    const uint64_t n = (rem << 32) | word;
#if defined(__SIZEOF_INT128__)
    uint64_t q = uint64_t((static_cast<unsigned __int128>(n) * dv.inv) >> 64);
    uint64_t r = n - q * dv.d;
    const uint64_t fix = r >= dv.d ? 1 : 0;
    q += fix;
    r -= fix * dv.d;
#else
    const uint64_t q = n / dv.d;
    const uint64_t r = n % dv.d;
#endif
    rem = r;
    return uint32_t(q);
}

struct ArctanTerm {
    int64_t coefficient;   // |coefficient| < 2^32
    uint32_t x;            // x * x < 2^32
};

constexpr ArctanTerm kFormula[] = {{176, 57}, {28, 239}, {-48, 682}, {96, 12943}};

// Adds coefficient * atan(1/x) = sum (-1)^k coefficient / ((2k+1) x^(2k+1)) into acc, one
// signed 64-bit accumulator per word (carries are settled once at the end). Returns the number
// of terms summed; each term is off by less than 3 units of the last word.
long addArctan(const ArctanTerm &t, std::vector<int64_t> &acc)
{
    std::vector<uint32_t> power(kWords, 0);
    power[0] = uint32_t(std::llabs(t.coefficient));
    {
        const Divisor byX(t.x);
        uint64_t rem = 0;
        for (uint32_t &w : power)
            w = divStep(rem, w, byX);
    }
    const Divisor byX2(uint64_t(t.x) * t.x);
    const int64_t sign = t.coefficient < 0 ? -1 : 1;
    int lead = 0;
    long k = 0;
    for (;; ++k) {
        while (lead < kWords && power[lead] == 0)
            ++lead;
        if (lead == kWords)
            break;
        const Divisor byOdd(uint64_t(2 * k + 1));
        const int64_t s = (k % 2 == 0) ? sign : -sign;
        uint64_t remTerm = 0;
        uint64_t remPower = 0;
        for (int i = lead; i < kWords; ++i) {
            const uint32_t w = power[i];
            acc[i] += s * int64_t(divStep(remTerm, w, byOdd));
            power[i] = divStep(remPower, w, byX2);
        }
    }
    return k;
}

// Pi in fixed point: word 0 the integer part, then kFracWords + kGuardWords fraction words.
// Returns false if the error bound could reach into the digits.
bool computePi(std::vector<uint32_t> &words)
{
    constexpr int n = int(std::size(kFormula));
    std::vector<std::vector<int64_t>> partial(n, std::vector<int64_t>(kWords, 0));
    std::vector<std::future<long>> jobs;
    for (int j = 0; j < n; ++j)
        jobs.push_back(std::async(std::launch::async, addArctan, std::cref(kFormula[j]), std::ref(partial[j])));
    long terms = 0;
    for (auto &job : jobs)
        terms += job.get();

    words.assign(kWords, 0);
    int64_t carry = 0;
    for (int i = kWords - 1; i >= 0; --i) {
        int64_t v = carry;
        for (const auto &p : partial)
            v += p[i];
        words[i] = uint32_t(v & 0xffffffff);
        carry = v >> 32;   // arithmetic shift: a floor division by 2^32
    }
    // Every term is off by less than 3 units of the last word, and each series stops with a tail
    // below 2 units: the total error is far below one guard word. The digits are certain when
    // the top guard word is neither all zeros nor all ones, so that no carry or borrow of that
    // size can reach the last digit word.
    const int64_t errorBound = 3 * int64_t(terms) + 2 * n;
    const uint32_t topGuard = words[1 + kFracWords];
    if (carry != 0 || words[0] != 3 || errorBound >= (int64_t(1) << 32)
        || topGuard == 0 || topGuard == 0xffffffffu) {
        std::fprintf(stderr, "pidigits: the arctangent sum is not precise enough (guard word %08x)\n", topGuard);
        return false;
    }
    return true;
}

std::string hexText(const std::vector<uint32_t> &words)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(size_t(kWords - 1) * 8);
    for (int i = 1; i < kWords; ++i)
        for (int shift = 28; shift >= 0; shift -= 4)
            s.push_back(kHex[(words[i] >> shift) & 0xf]);
    return s;   // the digits, then the guard digits
}

// 16^e mod m for m < 2^20: every product stays below 2^40.
uint64_t powMod16(long e, uint64_t m)
{
    if (m == 1)
        return 0;
    uint64_t result = 1;
    uint64_t base = 16 % m;
    while (e > 0) {
        if (e & 1)
            result = result * base % m;
        base = base * base % m;
        e >>= 1;
    }
    return result;
}

// Fractional part of sum_k 16^(d-k) / (8k + j).
double bbpSeries(int j, long d)
{
    double s = 0.0;
    for (long k = 0; k <= d; ++k) {
        const uint64_t m = uint64_t(8 * k + j);
        s += double(powMod16(d - k, m)) / double(m);
        s -= std::floor(s);
    }
    for (long k = d + 1; k <= d + 16; ++k)
        s += std::ldexp(1.0, int(4 * (d - k))) / double(8 * k + j);
    return s - std::floor(s);
}

// Fractional part of 16^d * pi: its hexadecimal digits are the digits d+1, d+2, ... of pi.
double bbpFractionAt(long d)
{
    double x = 4.0 * bbpSeries(1, d) - 2.0 * bbpSeries(4, d) - bbpSeries(5, d) - bbpSeries(6, d);
    return x - std::floor(x);
}

double fractionFromDigits(const std::string &hex, long d)
{
    double y = 0.0;
    for (int i = 13; i >= 1; --i) {
        const char c = hex[size_t(d + i - 1)];
        const int v = (c <= '9') ? c - '0' : c - 'a' + 10;
        y = (y + v) / 16.0;
    }
    return y;
}

bool agreesWithBbp(const std::string &hex)
{
    std::vector<long> places;
    for (long d = 0; d < kHexDigits; d += 4096)
        places.push_back(d);
    places.push_back(kHexDigits - 8);   // the last block of eight digits
    std::vector<std::future<double>> jobs;
    for (long d : places)
        jobs.push_back(std::async(std::launch::async, bbpFractionAt, d));
    bool ok = true;
    for (size_t i = 0; i < places.size(); ++i) {
        const double x = jobs[i].get();
        const double y = fractionFromDigits(hex, places[i]);
        double diff = std::fabs(x - y);
        diff = std::fmin(diff, 1.0 - diff);
        if (diff > 1e-9) {
            std::fprintf(stderr, "pidigits: digits after place %ld disagree with the BBP extraction (%.12f vs %.12f)\n",
                         places[i], x, y);
            ok = false;
        }
    }
    return ok;
}

bool writeAtomically(const std::filesystem::path &path, const std::string &text)
{
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out)
            return false;
    }
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pidigits <output file>\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();

    std::vector<uint32_t> words;
    if (!computePi(words))
        return 1;
    const std::string all = hexText(words);
    if (!agreesWithBbp(all))
        return 1;

    std::string text = all.substr(0, kHexDigits);
    if (text.compare(0, kFirstDigits.size(), kFirstDigits) != 0
        || text.compare(text.size() - kLastDigits.size(), kLastDigits.size(), kLastDigits) != 0) {
        std::fprintf(stderr, "pidigits: the digits do not start with %s and end with %s\n",
                     kFirstDigits.data(), kLastDigits.data());
        return 1;
    }
    text.push_back('\r');

    if (!writeAtomically(argv[1], text)) {
        std::fprintf(stderr, "pidigits: cannot write %s\n", argv[1]);
        return 1;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("pidigits: %d hexadecimal digits of pi written to %s in %lld ms\n", kHexDigits, argv[1],
                static_cast<long long>(ms));
    return 0;
}
