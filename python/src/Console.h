// The library writes progress lines to standard output ("CMV Serdes training please wait...").
// While a ConsoleGuard lives, the process's standard output goes to standard error, so a
// program's own output stays its own.
#pragma once

namespace zypy {

class ConsoleGuard {
public:
    ConsoleGuard();
    ~ConsoleGuard();
    ConsoleGuard(const ConsoleGuard &) = delete;
    ConsoleGuard &operator=(const ConsoleGuard &) = delete;
};

}  // namespace zypy
