// The tools' shared command-line reader (see args.h).
#include "args.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VAST_VERSION_TEXT
// Stands in only when the build passes no version text, so that Version() and --version still have
// something to print.
#define VAST_VERSION_TEXT "0"
#endif

namespace vast::cli {

namespace {

// Puts the separator before every element but the first, so {1, 2, 4} with ", " becomes "1, 2, 4"
// and an empty list gives "". OneOf uses it to list its allowed values when it refuses one; Word
// uses the overload below.
std::string Join(const std::vector<long long>& values, const char* separator) {
    std::string s;
    for (size_t i = 0; i < values.size(); ++i) {
        s += (i ? separator : "") + std::to_string(values[i]);
    }
    return s;
}

std::string Join(const std::vector<std::string>& words, const char* separator) {
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) {
        s += (i ? separator : "") + words[i];
    }
    return s;
}

} // namespace

// Gathers the digits into an unsigned magnitude first and applies the sign only after the limit is
// checked, so even the lowest long long can be read. `*out` is written only on success, which lets
// a caller's default survive a refused value.
bool ParseWhole(const std::string& text, long long lo, long long hi, long long* out) {
    size_t i = 0;
    bool negative = false;
    // With lo at 0 or above the minus is not consumed here, so the digit loop below refuses it.
    if (i < text.size() && text[i] == '-' && lo < 0) {
        negative = true;
        ++i;
    }
    // Catches both an empty text and a lone "-".
    if (i == text.size()) {
        return false;
    }
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        // Past this bound, ten times the magnitude plus a digit of 9 could wrap round. Every
        // number stopped here is far beyond long long anyway, so no valid value is lost.
        if (magnitude > (~0ULL - 9) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + unsigned(c - '0');
    }
    // Compare in the magnitude's own domain, so no conversion can overflow.
    long long value;
    if (negative) {
        // lo + 1 is negated instead of lo, since the lowest long long has no positive counterpart.
        // For lo = -5 this gives 1 + 4 = 5, the largest magnitude allowed.
        if (magnitude > 1ULL + static_cast<unsigned long long>(-(lo + 1))) {
            return false;
        }
        // Rebuilds the negative value without ever holding its positive twin: a magnitude of 5
        // gives -4 - 1 = -5. "-0" is taken apart because magnitude - 1 would wrap.
        value = magnitude == 0 ? 0 : -static_cast<long long>(magnitude - 1) - 1;
    } else {
        // A negative hi must be tested before the cast, which would turn it into a huge unsigned
        // limit.
        if (hi < 0 || magnitude > static_cast<unsigned long long>(hi)) {
            return false;
        }
        value = static_cast<long long>(magnitude);
    }
    // The branches above check only the limit on the value's own side of zero. This catches the
    // other one, such as "5" for 10 to 1200, or "-3" for -10 to -5.
    if (value < lo || value > hi) {
        return false;
    }
    *out = value;
    return true;
}

bool ParseReal(const std::string& text, double lo, double hi, double* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" without setting errno, and a NaN passes both range
    // comparisons because each is false, hence the separate isfinite test. The end pointer must
    // have reached the terminator, so "1.5x" is refused.
    if (!end || *end != '\0' || errno != 0 || !std::isfinite(d) || d < lo || d > hi) {
        return false;
    }
    *out = d;
    return true;
}

const char* Version() {
    return VAST_VERSION_TEXT;
}

// Call it last, with the status the program would otherwise return. A status that is already
// nonzero comes back unchanged and without a message, even if the flush fails.
int FinishOutput(const std::string& program, int status) {
    errno = 0;
    // The flush covers what is still buffered; ferror remembers a write that failed earlier, in
    // which case errno may still be 0 here and the message falls back to "write error".
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return status;
    }
    const int error = errno;
    if (status == 0) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program.c_str(),
                     error ? std::strerror(error) : "write error");
        status = 1;
    }
    return status;
}

Args::Args(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {}

Args& Args::Add(Option o) {
    options_.push_back(std::move(o));
    return *this;
}

// The empty meta is what marks an option as a flag: Parse then refuses a value for it and Usage
// shows none. As with the other kinds of option, `out` is kept as a pointer, so the variable must
// outlive Parse.
Args& Args::Flag(const char* name, char shortName, const char* help, bool* out) {
    return Add(Option{name, shortName, "", help, [out](const std::string&) {
                          *out = true;
                          return std::string();
                      }});
}

Args& Args::Number(const char* name, const char* meta, const char* help, long long lo,
                   long long hi, long long* out) {
    return Add(Option{name, 0, meta, help, [lo, hi, out](const std::string& v) {
                          if (ParseWhole(v, lo, hi, out)) return std::string();
                          return "'" + v + "' is not a whole number from " + std::to_string(lo) +
                                 " to " + std::to_string(hi);
                      }});
}

Args& Args::OneOf(const char* name, const char* meta, const char* help,
                  std::vector<long long> allowed, long long* out) {
    // Parses into a local so that `*out` changes only on a match. The comparison is by number, not
    // by spelling, so "04" is accepted where 4 is allowed.
    return Add(Option{name, 0, meta, help, [allowed, out](const std::string& v) {
                          long long n = 0;
                          if (ParseWhole(v, -(1LL << 62), 1LL << 62, &n)) {
                              for (long long a : allowed) {
                                  if (a == n) {
                                      *out = n;
                                      return std::string();
                                  }
                              }
                          }
                          return "'" + v + "' is not one of " + Join(allowed, ", ");
                      }});
}

Args& Args::Real(const char* name, const char* meta, const char* help, double lo, double hi,
                 double* out) {
    return Add(Option{name, 0, meta, help, [lo, hi, out](const std::string& v) {
                          if (ParseReal(v, lo, hi, out)) return std::string();
                          char range[80];
                          std::snprintf(range, sizeof range, "%g to %g", lo, hi);
                          return "'" + v + "' is not a number from " + range;
                      }});
}

Args& Args::Text(const char* name, const char* meta, const char* help, std::string* out,
                 std::function<std::string(const std::string&)> check) {
    // An empty value, as in `--name=`, is refused before `check` runs, so `check` never sees one.
    // The target is set only after both tests pass.
    return Add(Option{name, 0, meta, help, [out, check](const std::string& v) {
                          if (v.empty()) return std::string("an empty value");
                          if (check) {
                              std::string refused = check(v);
                              if (!refused.empty()) return refused;
                          }
                          *out = v;
                          return std::string();
                      }});
}

Args& Args::Word(const char* name, const char* meta, const char* help,
                 std::vector<std::string> words, std::string* out) {
    return Add(Option{name, 0, meta, help, [words, out](const std::string& v) {
                          for (const std::string& w : words) {
                              if (w == v) {
                                  *out = v;
                                  return std::string();
                              }
                          }
                          return "'" + v + "' is not one of " + Join(words, ", ");
                      }});
}

// Slots are filled in the order they are added, so an optional one placed before a required one
// would take the required one's argument.
Args& Args::Operand(const char* meta, const char* help, std::string* out, bool required) {
    Slot s;
    s.meta = meta;
    s.help = help;
    s.one = out;
    s.required = required;
    operands_.push_back(std::move(s));
    return *this;
}

// Add it last: Parse gives this slot every operand that remains, leaving nothing for a later one.
Args& Args::Rest(const char* meta, const char* help, std::vector<std::string>* out, size_t min) {
    Slot s;
    s.meta = meta;
    s.help = help;
    s.rest = out;
    s.required = min > 0;
    s.min = min;
    operands_.push_back(std::move(s));
    return *this;
}

// Applies to the last option added, so it must directly follow that option in the chain; before
// any option it does nothing.
Args& Args::Short(char shortName) {
    if (!options_.empty()) {
        options_.back().shortName = shortName;
    }
    return *this;
}

Args& Args::Epilog(std::string text) {
    epilog_ = std::move(text);
    return *this;
}

Args::Option* Args::Find(const std::string& name) {
    for (Option& o : options_) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// Options without a short name hold 0, which never matches, because Parse passes a character taken
// from inside an argument.
Args::Option* Args::FindShort(char c) {
    for (Option& o : options_) {
        if (o.shortName == c) return &o;
    }
    return nullptr;
}

// A name that was never added also gives false, so a misspelling here looks just like an option
// not given.
bool Args::Seen(const char* name) const {
    for (const Option& o : options_) {
        if (o.name == name) return o.seen;
    }
    return false;
}

std::string Args::Usage() const {
    std::string u = "usage: " + program_ + (options_.empty() ? "" : " [OPTION]...");
    for (const Slot& s : operands_) {
        std::string m = s.meta + (s.rest ? "..." : "");
        // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
        // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        u += " " + (s.required ? m : "[" + m + "]");
#pragma GCC diagnostic pop
    }
    u += "\n" + summary_ + "\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Slot& s : operands_) {
        rows.emplace_back("  " + s.meta, s.help);
    }
    rows.emplace_back("", "");
    for (const Option& o : options_) {
        // Both forms of the prefix are six characters wide, which lines up the long names whether
        // or not there is a short one.
        std::string left = o.shortName ? std::string("  -") + o.shortName + ", " : "      ";
        left += "--" + o.name + (o.meta.empty() ? "" : " " + o.meta);
        rows.emplace_back(left, o.help);
    }
    rows.emplace_back("  -h, --help", "show this help and exit");
    rows.emplace_back("      --version", "show the version and exit");
    size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.first.size());
    // The cap keeps one long option from pushing every help text to the right. A row wider than 30
    // characters gets its help on the next line, indented to the same column.
    width = std::min<size_t>(width, 30);
    for (const auto& r : rows) {
        if (r.first.empty()) {
            u += "\n";
            continue;
        }
        u += r.first;
        if (r.first.size() > width) {
            u += "\n" + std::string(width, ' ');
        } else {
            u += std::string(width - r.first.size(), ' ');
        }
        u += "  " + r.second + "\n";
    }
    if (!epilog_.empty()) {
        u += "\n" + epilog_;
        if (epilog_.back() != '\n') u += "\n";
    }
    return u;
}

int Args::Error(const std::string& message) const {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", program_.c_str(), message.c_str(),
                 program_.c_str());
    return kUsageError;
}

// Options are handled as they are met, operands only collected and assigned after the loop, so the
// two may be mixed freely. Targets set before an error keep their new values.
int Args::Parse(int argc, char** argv) {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Answers at once, so missing operands do not matter, but a bad option earlier on the line
        // is reported first. The status is 1 if the text could not be written.
        if (a == "--help" || a == "-h") {
            const std::string u = Usage();
            std::fwrite(u.data(), 1, u.size(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (a == "--version") {
            std::printf("%s (vast) %s\n", program_.c_str(), Version());
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        Option* o = nullptr;
        std::string value;
        bool hasValue = false;
        std::string shown = a;
        if (a.compare(0, 2, "--") == 0) {
            const size_t eq = a.find('=');
            // Splits at the first '=', so the value may contain more of them: `--nup=4` gives the
            // name "nup", the value "4" and "--nup" for messages.
            o = Find(a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                hasValue = true;
                shown = a.substr(0, eq);
            }
        } else if (a.size() >= 2) {
            o = FindShort(a[1]);
            shown = a.substr(0, 2);
            // Whatever follows the letter is its value, so `-e4` means 4. Short flags therefore
            // cannot be grouped: `-ab` is -a with the value "b", which a flag refuses.
            if (a.size() > 2) {
                value = a.substr(2);
                hasValue = true;
            }
        }
        if (!o) {
            return Error("unknown option " + shown);
        }
        if (o->meta.empty()) {
            if (hasValue) {
                return Error(shown + " takes no value");
            }
        } else if (!hasValue) {
            if (i + 1 >= argc) {
                return Error(shown + " needs a value " + o->meta);
            }
            // The next argument is taken whatever it looks like, which lets a negative number such
            // as -5 be a value; "--help" in this place is a value too.
            value = argv[++i];
        }
        // Each occurrence runs the option's own check and store, so when an option is repeated the
        // last value wins.
        const std::string refused = o->take(value);
        if (!refused.empty()) {
            return Error(shown + ": " + refused);
        }
        o->seen = true;
    }
    size_t k = 0;
    for (const Slot& s : operands_) {
        if (s.rest) {
            // k never exceeds the operand count, so this unsigned subtraction cannot wrap.
            if (operands.size() - k < s.min) {
                return Error("missing " + s.meta);
            }
            s.rest->assign(operands.begin() + long(k), operands.end());
            k = operands.size();
            continue;
        }
        if (k < operands.size()) {
            *s.one = operands[k++];
        } else if (s.required) {
            return Error("missing " + s.meta);
        }
    }
    // Reached with operands left over only when no Rest slot took them; the first surplus one is
    // named.
    if (k < operands.size()) {
        return Error("unexpected argument '" + operands[k] + "'");
    }
    return kContinue;
}

} // namespace vast::cli
