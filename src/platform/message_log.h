// The on-screen message log: every message the player must see goes through
// post_message, which also writes it to the log file.
#pragma once

enum { MESSAGE_LOG_LINES = 1000, MESSAGE_LINE_CHARS = 127 };

constexpr double MESSAGE_VISIBLE_SECONDS = 2;  // on screen after the last post

struct MessageLog {
    char lines[MESSAGE_LOG_LINES][MESSAGE_LINE_CHARS + 1];
    int next;             // index of the slot the next message goes into
    int count;            // lines posted so far, at most MESSAGE_LOG_LINES
    int shown;            // lines posted since the screen was last clear, at most message_lines
    double visible_until; // clock seconds (message_clock) until which they stay visible
};

// Per process; cleared at start-up.
extern MessageLog message_log;
// Number of lines shown at most (configuration "message_lines").
extern int message_lines;

void post_message(const char *text);
// post_message with the clock reading given instead of read (seconds of message_clock).
void post_message_at(const char *text, double now);
// post_message of printf-formatted text (at most 1023 characters).
void post_messagef(const char *format, ...) __attribute__((format(printf, 1, 2)));
void clear_message_log();
// The n-th newest line (0 = newest), or null beyond what was posted.
const char *message_log_line(int n);

// The platform clock in seconds: the time base of visible_until.
double message_clock();
// The lines on screen at clock time `now`: the newest `shown` ones, at most
// `limit` and `capacity`, while `now` is before visible_until; none after.
// Oldest first (the order they are drawn top down). Returns the count.
int visible_messages(const MessageLog &log, double now, int limit, const char **lines, int capacity);
