// Seed files for the fuzz targets whose formats the data set does not hold
// as files: made from its members (images, fonts, names) and from a short
// race run on it (a recorded demo, the configuration a player would have).
#include "recorded.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "data/image.h"
#include "data/search_path.h"
#include "race/demo.h"
#include "race/race.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "track/track.h"
#include "ui/config.h"
#include "ui/menu_items.h"

namespace {

bool ends_with(const std::string &text, const char *tail)
{
    size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::string read_bytes(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, got);
    fclose(f);
    return bytes;
}

// A w x h corner of an image as RGB or RGBA bytes.
std::vector<uint8_t> crop(const DecodedImage &image, int w, int h, int channels)
{
    std::vector<uint8_t> out((size_t)w * h * channels, 0);
    for (int y = 0; y < h && y < image.height; y++)
        for (int x = 0; x < w && x < image.width; x++)
            for (int c = 0; c < channels; c++) {
                int from = c < image.channels ? c : (image.channels == 1 ? 0 : -1);
                out[((size_t)y * w + x) * channels + c] =
                    from >= 0 ? image.pixels[((size_t)y * image.width + x) * image.channels + from] : 255;
            }
    return out;
}

// The predictive format ("Q6" RGB, "Q7" RGBA) of the image readers: each
// byte is the pixel less the prediction from its left, upper and upper-left
// neighbours, so decoding gives the pixels back exactly.
std::string predictive(const std::vector<uint8_t> &pixels, int w, int h, int channels)
{
    std::string out = (channels == 4 ? "Q7 " : "Q6 ") + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                auto at = [&](int px, int py) { return (int)pixels[((size_t)py * w + px) * channels + c]; };
                int prediction = 0;
                if (y == 0 && x > 0)
                    prediction = at(x - 1, y);
                else if (x == 0 && y > 0)
                    prediction = at(x, y - 1);
                else if (x > 0 && y > 0) {
                    int p = at(x, y - 1) + at(x - 1, y) - at(x - 1, y - 1);
                    prediction = p < 0 ? 0 : (p > 255 ? 255 : p);
                }
                out += (char)(uint8_t)(at(x, y) - prediction);
            }
    return out;
}

// The scrambled container: "ZVSCRAM1", the key, the bytes XORed with the
// keystream of std::mt19937 seeded by the key's two halves.
std::string scramble(const std::string &bytes, uint64_t key)
{
    std::string out = "ZVSCRAM1";
    for (int k = 0; k < 8; k++)
        out += (char)(uint8_t)(key >> (8 * k));
    std::seed_seq seed{(uint32_t)key, (uint32_t)(key >> 32)};
    std::mt19937 generator(seed);
    uint32_t word = 0;
    int left = 0;
    for (char c : bytes) {
        if (left == 0)
            word = (uint32_t)generator(), left = 4;
        out += (char)(c ^ (char)(uint8_t)word);
        word >>= 8;
        left--;
    }
    return out;
}

std::string nul_joined(const std::vector<std::string> &args)
{
    std::string out;
    for (size_t k = 0; k < args.size(); k++)
        out += (k ? std::string(1, '\0') : std::string()) + args[k];
    return out;
}

// A short robot race on the data set's first track, recorded: the demo a
// player's run leaves in the home directory. Empty when it cannot run.
std::string record_race(const std::string &home, const std::string &track_id)
{
    std::string demo = home + "recorded.zvdemo";
    if (!sim_world_create())
        return std::string();
    robot_install();
    requested_track_id = track_id;
    demo_settings.record_file = demo;
    int lineup[MAX_SLOTS] = {};
    for (int s = 0; s < 4; s++)
        lineup[s] = LINEUP_ROBOT;
    sim_race.tick = 7;
    if (!race_reset(lineup, false, 1, 0, 1, 1)) {
        sim_world_destroy();
        return std::string();
    }
    // The wait at the gate and the first seconds of racing.
    int until = sim_race.start_tick + 6 * TICKS_PER_SECOND;
    while (sim_race.tick < until)
        world_step();
    record_tick(true);
    stop_recording();
    clear_race_record();
    free_track();
    sim_world_destroy();
    return read_bytes(demo);
}

}  // namespace

int recorded_seeds(const std::string &archive, const std::vector<NamedBytes> &members, const SeedWriter &put)
{
    int made = 0;
    auto add = [&](const char *target, const std::string &name, const std::string &bytes) {
        if (!bytes.empty() && put(target, name, bytes))
            made++;
    };
    std::vector<std::string> tracks;
    for (const NamedBytes &m : members)
        if (ends_with(m.name, "/terrain.hf"))
            tracks.push_back(m.name.substr(0, m.name.size() - strlen("/terrain.hf")));

    // The readers take files from a private home and the data set beside the archive.
    char scratch[] = "/tmp/zvcorpus-XXXXXX";
    if (!mkdtemp(scratch))
        return made;
    std::string home = std::string(scratch) + "/";
    std::string data_dir = archive.substr(0, archive.rfind('/') + 1);
    setenv("ZV_HOME", data_dir.empty() ? "." : data_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", scratch, 1);
    data_search_path_reset();

    // Command lines as the scripts and players start the game, naming the
    // data set's own tracks.
    for (const std::string &id : tracks) {
        add("command_line", "track_" + id, nul_joined({"--track", id, "--width", "800", "--height", "600", "--nosound"}));
        add("command_line", "demo_" + id, nul_joined({"--track", id, "--accurate-skip", "--", home + "demos/default.zvdemo"}));
    }

    // The configuration a player's first run writes, and one per track; its
    // control bindings are the control names' seeds.
    Settings settings;
    settings_defaults(&settings);
    std::string config = config_text(&settings);
    add("config_file", "config", config);
    for (const std::string &id : tracks) {
        Settings s;
        settings_defaults(&s);
        s.track = id;
        add("config_file", "config_" + id, config_text(&s));
    }
    size_t at = 0;
    int binding = 0;
    while ((at = config.find("_key=", at)) != std::string::npos) {
        size_t end = config.find('\n', at);
        std::string value = config.substr(at + 5, end - at - 5);
        add("control_names", "binding" + std::to_string(binding++), value);
        if (value.rfind("(k)", 0) == 0)
            add("control_names", "key" + std::to_string(binding), value.substr(3));
        at = end;
    }

    // Images of the data set in the predictive formats, alone and as the
    // frames of an animation; its font for the font targets.
    int images = 0;
    std::string frames;
    for (const NamedBytes &m : members) {
        if (!ends_with(m.name, ".png") || images >= 6)
            continue;
        std::string path = home + "image.png";
        write_bytes(path, m.bytes);
        DecodedImage image;
        if (!read_png_image(path.c_str(), &image) || image.width < 2 || image.height < 2)
            continue;
        int w = image.width < 32 ? image.width : 32, h = image.height < 32 ? image.height : 32;
        std::string name = m.name;
        for (char &c : name)
            c = c == '/' ? '_' : c;
        std::vector<uint8_t> rgb = crop(image, w, h, 3), rgba = crop(image, w, h, 4);
        std::string q6 = predictive(rgb, w, h, 3), q7 = predictive(rgba, w, h, 4);
        // The target's first byte picks the channels: bit 0 source RGBA, bit 1 result RGBA.
        add("image_predictive", name + ".q6", std::string(1, '\0') + q6.substr(q6.find(' ') + 1));
        add("image_predictive", name + ".q7", std::string(1, '\3') + q7.substr(q7.find(' ') + 1));
        if (images < 2) {
            // Frames of one size: the same crop from two images would differ in size.
            std::vector<uint8_t> small = crop(image, 8, 8, 4);
            frames += predictive(small, 8, 8, 4);
        }
        images++;
        free_decoded_image(&image);
    }
    if (!frames.empty()) {
        int count = images < 2 ? 1 : 2;
        add("image_seq", "two_frames", " 4 " + std::to_string(count) + " 8 1\n0 " + (count > 1 ? "1" : "0") + " 0 " +
                                           (count > 1 ? "1" : "0") + "\n" + frames);
    }
    for (const NamedBytes &m : members) {
        if (!ends_with(m.name, "font.png"))
            continue;
        std::string path = home + "font.png";
        write_bytes(path, m.bytes);
        DecodedImage image;
        if (!read_png_image(path.c_str(), &image))
            continue;
        int w = image.width < 64 ? image.width : 64, h = image.height < 64 ? image.height : 64;
        std::vector<uint8_t> rgba = crop(image, w, h, 4);
        const char characters[] = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string seed;
        seed += (char)(uint8_t)(w - 1);
        seed += (char)(uint8_t)(h - 1);
        seed += (char)(uint8_t)(sizeof characters - 1);
        seed += characters;
        seed.append((const char *)rgba.data(), rgba.size());
        add("font_bands", "font", seed);
        free_decoded_image(&image);
    }
    // Texts the game draws: track names, the series title, chat with colours.
    for (const NamedBytes &m : members)
        if (ends_with(m.name, "/desc") || ends_with(m.name, ".series"))
            add("font_text", m.name.substr(0, m.name.find('/')), m.bytes.substr(0, m.bytes.find('\n')));
    add("font_text", "chat", "\x1b[31mrider 7\x1b[0m: see you at the gate of " + (tracks.empty() ? "" : tracks[0]));

    // Scrambled containers of small members, plain and holding gzip data.
    int scrambled = 0;
    for (const NamedBytes &m : members) {
        if (m.bytes.size() > 4096 || m.bytes.size() < 64 || scrambled >= 4)
            continue;
        std::string name = m.name;
        for (char &c : name)
            c = c == '/' ? '_' : c;
        // The target's last byte picks ".gz.scram" when odd: these are plain.
        std::string s = scramble(m.bytes, 0x5eed0000u + (uint64_t)scrambled * 7919);
        if (s.back() & 1)
            s += '\0';
        add("scram_container", name + ".scram", s);
        scrambled++;
    }

    // A recorded race: the demo target's seed, whole and cut at a block.
    if (!tracks.empty()) {
        std::string demo = record_race(home, tracks[0]);
        add("demo_file", "recorded_" + tracks[0], demo);
        if (demo.size() > 4096)
            add("demo_file", "recorded_head_" + tracks[0], demo.substr(0, 4096));
    }
    std::string command = "rm -rf '" + std::string(scratch) + "'";
    if (system(command.c_str()) != 0) {
    }
    return made;
}
