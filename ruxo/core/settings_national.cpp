// National date settings: order and separator of the short date form.
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/settings.h"

namespace ruxo {

// Asks the LC_TIME part of the environment's locale for its D_FMT date pattern and copies it
// before the locale is freed. If the locale cannot be created, it returns "%m/%d/%y".
std::string LocaleDatePattern() {
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!loc) return "%m/%d/%y";
    std::string pattern = ::nl_langinfo_l(D_FMT, loc);
    ::freelocale(loc);
    return pattern;
}

// Order 0 means month-day-year, 1 means day-month-year and 2 means year first, as the test cases
// show. The separator defaults to '/'.
DateFormat ComputeDateFormat(HINI userProfile, const char* dateFormat) {
    DateFormat f{0, '/'};
    // From the pattern: the order of day, month and year and the first
    // character between two of them.
    std::string p = dateFormat ? dateFormat : "";
    // Composite conversions first.
    for (auto [from, to] :
         {std::pair{"%D", "%m/%d/%y"}, std::pair{"%F", "%Y-%m-%d"}, std::pair{"%x", "%m/%d/%y"}}) {
        // Composite conversions are expanded so their parts are scanned like the rest. No
        // replacement contains a composite, so the loop ends.
        for (size_t at; (at = p.find(from)) != std::string::npos;) p.replace(at, 2, to);
    }
    int posDay = -1, posMonth = -1, posYear = -1;
    int order = 0;
    bool sepFound = false;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '%' && i + 1 < p.size()) {
            size_t j = i + 1;
            // Skips flag and modifier characters between '%' and the conversion letter, so "%-d"
            // or "%Ey" count like "%d" and "%y".
            while (j < p.size() &&
                   (p[j] == '-' || p[j] == '_' || p[j] == '0' || p[j] == 'E' || p[j] == 'O'))
                ++j;
            // A '%' followed only by flags at the end ends the scan.
            if (j >= p.size()) break;
            char c = p[j];
            // Only the first conversion of each field gets a rank, so order counts the distinct
            // fields seen so far.
            if ((c == 'd' || c == 'e') && posDay < 0)
                posDay = order++;
            else if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && posMonth < 0)
                posMonth = order++;
            else if ((c == 'y' || c == 'Y' || c == 'C') && posYear < 0)
                posYear = order++;
            // Moves i onto the conversion letter; the loop's ++i then steps past it.
            i = j;
        } else if (order > 0 && order < 3 && !sepFound && p[i] != ' ') {
            f.separator = p[i];
            sepFound = true;
        }
    }
    // Year first gives 2 whatever follows. Day before month gives 1. Anything else gives 0,
    // including patterns that lack a day or month.
    if (posYear == 0)
        f.order = 2;
    else if (posDay >= 0 && posMonth >= 0 && posDay < posMonth)
        f.order = 1;
    else
        f.order = 0;

    if (userProfile) {
        char buf[16];
        // The returned length counts the NUL, so a value above 1 means a non-empty value. iDate
        // applies only if it parses to 0, 1 or 2; sDate's first character becomes the separator.
        if (PrfQueryProfileString(userProfile, "PM_National", "iDate", "", buf, sizeof buf) > 1) {
            char* end = nullptr;
            long v = std::strtol(buf, &end, 10);
            if (end != buf && v >= 0 && v <= 2) f.order = int(v);
        }
        if (PrfQueryProfileString(userProfile, "PM_National", "sDate", "", buf, sizeof buf) > 1)
            f.separator = buf[0];
    }
    return f;
}

// Computed once per process under std::call_once; later changes to the locale or user profile are
// not seen.
DateFormat NationalDateFormat() {
    static std::once_flag once;
    static DateFormat cached;
    std::call_once(once,
                   [] { cached = ComputeDateFormat(UserProfile(), LocaleDatePattern().c_str()); });
    return cached;
}

}  // namespace ruxo
