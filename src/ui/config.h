// The configuration file "@config": every setting as "key=value" lines,
// read once at start-up and written once at shutdown.
#pragma once
#include <string>

struct Settings;
struct BindingSetting;

// Reads "@config" into `s`; a missing or unreadable file leaves `s` as it
// is. False when there was no file to read.
bool read_config(Settings *s);
// Every "key=value" line of `text` (split at the first "=", CR and LF taken
// off the value; lines without "=" skipped), in order.
void for_each_key_value(const std::string &text, void (*take)(void *context, const char *key, const char *value),
                        void *context);
// Reads configuration text (one "key=value" a line). Lines without "=",
// unknown keys, labels that are not among an item's options and numbers that
// do not parse change nothing; a key set twice takes the later line.
void read_config_text(Settings *s, const std::string &text);
// Offers one pair: the bike setup reader first, then the configuration keys.
// False when no table knows the key.
bool read_config_pair(Settings *s, const char *key, const char *value);

// The file's text in the writer's order.
std::string config_text(const Settings *s);
// Writes "@config.new" and renames it over "@config", so that a failed or
// interrupted write leaves the previous settings in place. False when
// nothing was written.
bool write_config(const Settings *s);

// A binding value as the file holds it: "(k)name", "name" or "(low,high)axis".
void parse_binding(const char *value, BindingSetting *binding);
