// The report's numbers. A line is matched against its fixed text, and each number in it is held
// to what %g promises for its value, checked from the text itself rather than by formatting
// the value again:
// - NaN is "nan" or "-nan" by the sign bit (where the runtime shows it), infinities "inf" and
// "-inf", a zero "0" or "-0";
// - otherwise a sign exactly when the value is negative, at most six significant digits, no
//   trailing zero after a decimal point, and the exponent form (one digit before the point,
//   a signed exponent of at least two digits) exactly when the decimal exponent X of the
//   rounded value is below -4 or at least 6;
// - and the text parses back to within half a unit of the sixth digit, 10^(X-5) / 2, plus
//   the rounding of the parse itself.
// The text must also be the one printf's %g gives, so the two agree on ties.
//
// A CSV row is its block number and nine numbers, the third the difference of the first two,
// each with at most 17 significant digits: a finite one must parse back to the same double,
// an infinity to itself, a NaN to a NaN of the same sign.
#include "checks.hpp"

#include "bytes.hpp"
#include "report.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The sign of a NaN is the C runtime's to write: glibc shows it, the MinGW-w64 runtime of the
// Windows build never does.
#ifdef _WIN32
constexpr const char* negativenan = "nan";
constexpr bool nansign = false;
#else
constexpr const char* negativenan = "-nan";
constexpr bool nansign = true;
#endif

// Values at the edges of the format: ties and near-ties of the sixth digit, the switches
// between the fixed and the exponent form, the ends of the doubles; the pressures of a real run.
const double edges[] = {
    0.0,           -0.0,      1.0,
    -1.0,          0.5,       0.1,
    1e-4,          1e-5,      9.999995e-5,
    0.00009999995, 999999.5,  999999.4,
    999999.6,      9999995.0, 123456.0,
    1234567.0,     100000.0,  1e6,
    1e100,         1e-300,    5e-324,
    DBL_MIN,       DBL_MAX,   -DBL_MAX,
    inf,           -inf,      nan,
    -nan,          0.0664379, 0.0864332,
    60.2925,       1e16,      9007199254740992.0,
    2.5e-5,        0.125,
};

// A raw double, or a value at an edge of the format moved by up to four steps of a double.
double value(bytes& in) {
    const std::uint8_t choice = in.byte();
    if (choice < 96) {
        return in.raw();
    }
    double v = edges[choice % (sizeof edges / sizeof edges[0])];
    const int steps = in.byte() % 9 - 4;
    for (int s = 0; s < std::abs(steps); ++s) {
        v = std::nextafter(v, steps > 0 ? inf : -inf);
    }
    return v;
}

// The numbers of a line that must read as `pattern`, in which '#' stands for one number: a
// run of characters up to the next space or line end. Empty if the line does not match.
bool fields(const std::string& line, const char* pattern, std::vector<std::string>& numbers) {
    numbers.clear();
    std::size_t at = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '#') {
            if (at >= line.size() || line[at] != *p) {
                return false;
            }
            ++at;
            continue;
        }
        const std::size_t end = line.find_first_of(" \n", at);
        const std::size_t stop = end == std::string::npos ? line.size() : end;
        if (stop == at) {
            return false;
        }
        numbers.push_back(line.substr(at, stop - at));
        at = stop;
    }
    return at == line.size();
}

// The parts of a finite number's text.
struct parts {
    bool negative = false;
    std::string digits; // of the mantissa, without the point
    int point = 0;      // digits before the point
    bool exponentform = false;
    int exponent = 0;
};

bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

// Splits [-]d+[.d+][e(+|-)dd+]; false if the text has another shape.
bool split(const std::string& text, parts& p) {
    std::size_t at = 0;
    p.negative = at < text.size() && text[at] == '-';
    at += p.negative ? 1 : 0;
    while (at < text.size() && isdigit(text[at])) {
        p.digits += text[at++];
    }
    p.point = static_cast<int>(p.digits.size());
    if (p.point == 0) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        const std::size_t before = p.digits.size();
        for (++at; at < text.size() && isdigit(text[at]); ++at) {
            p.digits += text[at];
        }
        if (p.digits.size() == before || p.digits.back() == '0') {
            return false; // an empty fraction, or a trailing zero %g strips
        }
    }
    if (at < text.size() && text[at] == 'e') {
        p.exponentform = true;
        if (++at >= text.size() || (text[at] != '+' && text[at] != '-')) {
            return false;
        }
        const bool down = text[at++] == '-';
        const std::size_t first = at;
        for (; at < text.size() && isdigit(text[at]); ++at) {
            p.exponent = p.exponent * 10 + (text[at] - '0');
        }
        if (at - first < 2) {
            return false;
        }
        p.exponent = down ? -p.exponent : p.exponent;
    }
    return at == text.size();
}

std::string describe(double v, const std::string& text, const char* what) {
    char value[64];
    std::snprintf(value, sizeof value, "%a", v);
    return std::string("the value ") + value + " printed as \"" + text + "\": " + what;
}

// Whether text is what %g writes for a finite, nonzero v.
std::string checkfinite(double v, const std::string& text) {
    parts p;
    if (!split(text, p)) {
        return describe(v, text, "not a number as %g writes it");
    }
    if (p.negative != std::signbit(v)) {
        return describe(v, text, "wrong sign");
    }
    const std::size_t lead = p.digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        return describe(v, text, "zero for a nonzero value");
    }
    if (p.digits.size() - lead > 6) {
        return describe(v, text, "more than six significant digits");
    }
    // the decimal exponent of the leading digit
    const int x = p.exponentform ? p.exponent : p.point - 1 - static_cast<int>(lead);
    if (p.exponentform && (p.point != 1 || lead != 0)) {
        return describe(v, text, "exponent form without one nonzero digit before the point");
    }
    if (p.exponentform != (x < -4 || x >= 6)) {
        return describe(v, text, "fixed and exponent form swapped");
    }
    // parsed as a long double, whose range and precision take any double's text without a
    // rounding that matters at the sixth digit
    const long double back = std::strtold(text.c_str(), nullptr);
    const long double halfunit = 0.5L * std::pow(10.0L, x - 5) * (1 + 1e-12L);
    if (!(std::fabs(back - v) <= halfunit + std::fabs(back) * LDBL_EPSILON)) {
        return describe(v, text, "farther from the value than half a unit of the sixth digit");
    }
    return "";
}

std::string checknumber(double v, const std::string& text) {
    char g[64];
    std::snprintf(g, sizeof g, "%g", v);
    if (text != g) {
        return describe(v, text, (std::string("printf's %g writes ") + g).c_str());
    }
    if (std::isnan(v)) {
        return text == (std::signbit(v) ? negativenan : "nan") ? "" : describe(v, text, "NaN");
    }
    if (std::isinf(v)) {
        return text == (v < 0 ? "-inf" : "inf") ? "" : describe(v, text, "infinity");
    }
    if (v == 0) {
        return text == (std::signbit(v) ? "-0" : "0") ? "" : describe(v, text, "zero");
    }
    return checkfinite(v, text);
}

// One line out of a writer, matched against its pattern; its numbers against their values.
template <class Write>
std::string checkline(Write write, const char* pattern, std::initializer_list<double> values) {
    std::ostringstream out;
    write(out);
    std::vector<std::string> numbers;
    if (!fields(out.str(), pattern, numbers)) {
        return "the line \"" + out.str() + "\" is not \"" + pattern + "\"";
    }
    std::size_t k = 0;
    for (const double v : values) {
        const std::string wrong = checknumber(v, numbers[k++]);
        if (!wrong.empty()) {
            return wrong + " in \"" + out.str() + "\"";
        }
    }
    return "";
}

// Any int, the ends included.
int blocknumber(bytes& in) {
    std::uint32_t b = 0;
    for (int k = 0; k < 4; ++k) {
        b = b << 8 | in.byte();
    }
    std::int32_t block = 0;
    std::memcpy(&block, &b, sizeof block);
    return block;
}

std::uint64_t bitsof(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Whether a CSV field reads back as v.
std::string checkexact(double v, const std::string& text) {
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) {
        return describe(v, text, "not a number");
    }
    const std::size_t mantissa = text.find_first_of("eE");
    std::size_t digits = 0;
    bool leading = true;
    for (std::size_t k = 0; k < std::min(mantissa, text.size()); ++k) {
        leading = leading && (text[k] == '0' || text[k] == '-' || text[k] == '.');
        digits += !leading && isdigit(text[k]) ? 1 : 0;
    }
    if (digits > 17) {
        return describe(v, text, "more than 17 significant digits");
    }
    // a NaN reads back as a NaN, with its sign where the runtime writes one
    const bool same = std::isnan(v)
                          ? std::isnan(back) && (!nansign || std::signbit(back) == std::signbit(v))
                          : bitsof(back) == bitsof(v);
    return same ? "" : describe(v, text, "reads back as another double");
}

std::string checkrow(int block, const blockrow& row) {
    std::ostringstream out;
    csvrow(out, block, row);
    const std::string line = out.str();
    std::vector<std::string> cells;
    if (!fields(line, "#\n", cells)) {
        return "the CSV row \"" + line + "\" is not one line";
    }
    std::istringstream split(cells[0]);
    cells.clear();
    for (std::string cell; std::getline(split, cell, ',');) {
        cells.push_back(cell);
    }
    if (cells.size() != 10 || cells[0] != std::to_string(block)) {
        return "the CSV row \"" + line + "\" is not the block number and nine numbers";
    }
    const double values[] = {row.P1,  row.P2,  row.P1 - row.P2, row.collisions, row.Ek,
                             row.P1x, row.P1y, row.P1z,         row.Pvir};
    for (std::size_t k = 0; k < 9; ++k) {
        std::string wrong = checkexact(values[k], cells[k + 1]);
        if (!wrong.empty()) {
            return wrong.append(" in the CSV row \"").append(line).append("\"");
        }
    }
    return "";
}

} // namespace

std::string reportcheck(const std::uint8_t* data, std::size_t size) {
    bytes in(data, size);
    do {
        const double a = value(in), b = value(in), c = value(in);
        std::string wrong = checkline([&](std::ostream& o) { blockline(o, a, b); },
                                      "P1 # - P2 # = #\n", {a, b, a - b});
        if (wrong.empty()) {
            wrong = checkline([&](std::ostream& o) { summaryline(o, a, b); },
                              "experiment P=# - formula P=# = #\n", {a, b, a - b});
        }
        if (wrong.empty()) {
            wrong = checkline([&](std::ostream& o) { collisionline(o, c); },
                              "srednee stolknovenie #", {c});
        }
        if (wrong.empty()) {
            const int block = blocknumber(in);
            wrong =
                checkrow(block, {a, b, c, value(in), value(in), value(in), value(in), value(in)});
        }
        if (!wrong.empty()) {
            return wrong;
        }
    } while (!in.empty());
    return "";
}
