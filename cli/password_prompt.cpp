/*
 * Reads one line from the terminal with echo off, then puts back the settings saved beforehand,
 * whether or not the read succeeded.
 */
#include "password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace chopmark::cli {

std::optional<std::string> askPassword(std::string_view prompt)
{
    if (isatty(STDIN_FILENO) == 0)
        return std::nullopt;
    termios before {};
    if (tcgetattr(STDIN_FILENO, &before) != 0)
        return std::nullopt;
    termios silent = before;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the newline of Enter, so that later output starts on its own line.
    silent.c_lflag |= ECHONL;
    std::cerr << prompt << std::flush;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) != 0)
        return std::nullopt;
    std::string password;
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    if (!read)
        return std::nullopt;
    return password;
}

} // namespace chopmark::cli
