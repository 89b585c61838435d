// The on-screen message log and its copy in the log file.
#include "platform/message_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"

MessageLog message_log;
// Caps `shown` in post_message_at.
int message_lines = 5;

void post_messagef(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    post_message(text);
}

double message_clock()
{
    long seconds = 0, microseconds = 0;
    vark_time(&seconds, &microseconds);
    // Seconds and microseconds become one double: 12 s and 500000 µs give 12.5.
    return (double)seconds + (double)microseconds / 1e6;
}

void post_message(const char *text)
{
    post_message_at(text, message_clock());
}

void post_message_at(const char *text, double now)
{
    if (!text)
        text = "";
    size_t length = strlen(text);
    bool ends_in_newline = length > 0 && text[length - 1] == '\n';
    // Coloured text must not leave the terminal coloured when the log is shown there.
    const char *reset = strchr(text, '\x1b') ? "\x1b[0m" : "";
    // When the text already ends in a newline, the reset follows it; otherwise a newline is added
    // after the reset.
    if (ends_in_newline)
        vark_log("%s%s", text, reset);
    else
        vark_log("%s%s\n", text, reset);

    MessageLog &log = message_log;
    // An index outside the ring starts again at slot 0.
    if (log.next < 0 || log.next >= MESSAGE_LOG_LINES)
        log.next = 0;
    // Text longer than MESSAGE_LINE_CHARS is cut, and the slot's extra byte holds the terminator.
    size_t kept = length < (size_t)MESSAGE_LINE_CHARS ? length : (size_t)MESSAGE_LINE_CHARS;
    memcpy(log.lines[log.next], text, kept);
    log.lines[log.next][kept] = 0;
    // Ring buffer: once 1000 lines have been posted, each new line overwrites the oldest.
    log.next = (log.next + 1) % MESSAGE_LOG_LINES;
    if (log.count < MESSAGE_LOG_LINES)
        log.count++;
    // Once the screen has cleared, the lines that went away do not come back with this one.
    if (!(now < log.visible_until))
        log.shown = 0;
    // While the screen stays lit, shown grows by one per post, up to message_lines.
    if (log.shown < message_lines)
        log.shown++;
    log.visible_until = now + MESSAGE_VISIBLE_SECONDS;
}

void clear_message_log()
{
    memset(&message_log, 0, sizeof message_log);
}

const char *message_log_line(int n)
{
    const MessageLog &log = message_log;
    if (n < 0 || n >= log.count || n >= MESSAGE_LOG_LINES)
        return nullptr;
    // Walks back from the newest slot, and the double modulo keeps the index non-negative: next 0
    // and n 0 give (-1 % 1000 + 1000) % 1000 = 999.
    int index = ((log.next - 1 - n) % MESSAGE_LOG_LINES + MESSAGE_LOG_LINES) % MESSAGE_LOG_LINES;
    return log.lines[index];
}

int visible_messages(const MessageLog &log, double now, int limit, const char **lines, int capacity)
{
    if (!(now < log.visible_until))
        return 0;
    int n = log.shown;
    if (n > limit)
        n = limit;
    if (n > capacity)
        n = capacity;
    if (n > log.count)
        n = log.count;
    if (n <= 0)
        return 0;
    for (int k = 0; k < n; k++) {
        // Oldest first: with next 5 and n 3, k 0 to 2 pick slots 2, 3 and 4.
        int index = ((log.next - n + k) % MESSAGE_LOG_LINES + MESSAGE_LOG_LINES) % MESSAGE_LOG_LINES;
        lines[k] = log.lines[index];
    }
    return n;
}
