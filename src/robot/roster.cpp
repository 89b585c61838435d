// The roster and personality tables and the per-slot robot choice.
#include "robot/roster.h"

#include <cstdlib>
#include <cstring>

#include "platform/log.h"

// Row 0 stands for "not under autopilot" and has no plans. Each later row gives the plan type used
// while the gap is within the threshold, the plan type used beyond it, the threshold, and the
// start reaction delay range in seconds. "tolvar" rides plan 2 while the gap is at most 10 s and
// plan 1 beyond it. "brenik" rides plan 0 either way, so its 1 s threshold changes nothing. Row 4,
// "tester", uses type 3 both ways, which is the line store's exploration type.
const Personality personalities[PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"brenik", 0, 0, 1.0f, 0.2f, 0.4f},
    {"tolvar", 2, 1, 10.0f, 0.2f, 0.4f},
    {"quessa", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

// Shorthands for skin data names, used only by the roster table below.
#define B1 "@rider_body-alt1.png"
#define B2 "@rider_body-alt2.png"
#define B3 "@rider_body-alt3.png"
#define H1 "@rider_head-alt1.png"
#define H2 "@rider_head-alt2.png"
#define H3 "@rider_head-alt3.png"
#define W1 "@wheels-alt1.png"
#define W2 "@wheels-alt2.png"

// Bike names are the models' current names: each holds "125" or "250" as the
// line-up kinds expect.
const RosterEntry roster[ROSTER_SIZE] = {
    {"20", "tolvar", "kx125", B1, H2, nullptr, nullptr},
    {"21", "tolvar", "kx125", B2, H3, nullptr, nullptr},
    {"22", "tolvar", "kx125", B3, H1, nullptr, nullptr},
    {"23", "tolvar", "kx125", B1, H1, "@kx125-alt1.png", W1},
    {"24", "tolvar", "kx125", B2, H2, nullptr, nullptr},
    {"25", "tolvar", "yz125", B3, H3, nullptr, nullptr},
    {"26", "tolvar", "yz125", B1, H3, nullptr, nullptr},
    {"27", "tolvar", "yz125", B2, H1, "@yz125-alt1.png", W1},
    {"28", "tolvar", "yz125", B3, H2, nullptr, nullptr},
    {"29", "tolvar", "yz125", B1, H2, nullptr, nullptr},
    {"30", "tolvar", "cr125", B2, H3, nullptr, nullptr},
    {"31", "tolvar", "cr125", B3, H1, "@cr125-alt1.png", W1},
    {"32", "tolvar", "cr125", B1, H1, nullptr, nullptr},
    {"33", "tolvar", "cr125", B2, H2, nullptr, nullptr},
    {"34", "tolvar", "cr125", B3, H3, nullptr, nullptr},
    {"35", "tolvar", "rm125", B1, H3, "@rm125-alt1.png", W1},
    {"36", "tolvar", "rm125", B2, H1, nullptr, nullptr},
    {"37", "tolvar", "rm125", B3, H2, nullptr, nullptr},
    {"38", "tolvar", "rm125", B1, H2, nullptr, nullptr},
    {"39", "tolvar", "rm125", B2, H3, nullptr, nullptr},
    {"40", "brenik", "crf250(2013)", B3, H1, nullptr, nullptr},
    {"41", "brenik", "crf250(2013)", B1, H1, nullptr, nullptr},
    {"42", "brenik", "crf250(2013)", B2, H2, nullptr, nullptr},
    {"43", "brenik", "crf250(2013)", B3, H3, nullptr, nullptr},
    {"44", "brenik", "crf250(2013)", B1, H3, nullptr, nullptr},
    {"45", "brenik", "kx250f(2013)", B2, H1, nullptr, nullptr},
    {"46", "brenik", "kx250f(2013)", B3, H2, nullptr, nullptr},
    {"47", "brenik", "kx250f(2013)", B1, H2, nullptr, nullptr},
    {"48", "brenik", "kx250f(2013)", B2, H3, nullptr, nullptr},
    {"49", "brenik", "kx250f(2013)", B3, H1, nullptr, nullptr},
    {"50", "brenik", "rmz250(2013)", B1, H1, nullptr, nullptr},
    {"51", "brenik", "rmz250(2013)", B2, H2, nullptr, nullptr},
    {"52", "brenik", "rmz250(2013)", B3, H3, nullptr, nullptr},
    {"53", "brenik", "rmz250(2013)", B1, H3, nullptr, nullptr},
    {"54", "brenik", "yz250f(2013)", B2, H1, nullptr, nullptr},
    {"55", "brenik", "yz250f(2013)", B3, H2, nullptr, nullptr},
    {"56", "brenik", "yz250f(2013)", B1, H2, nullptr, nullptr},
    {"57", "brenik", "yz250f(2013)", B2, H3, nullptr, nullptr},
    {"58", "brenik", "yz250f(2013)", B3, H1, nullptr, nullptr},
    {"59", "brenik", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "tolvar", "crf250(2013)", B1, H1, nullptr, nullptr},
    {"61", "tolvar", "crf250(2013)", B2, H3, nullptr, nullptr},
    {"62", "tolvar", "crf250(2013)", B3, H2, nullptr, nullptr},
    {"63", "tolvar", "crf250(2013)", B1, H2, nullptr, nullptr},
    {"64", "tolvar", "crf250(2013)", B2, H1, nullptr, nullptr},
    {"65", "tolvar", "kx250f(2013)", B3, H3, nullptr, nullptr},
    {"66", "tolvar", "kx250f(2013)", B1, H3, nullptr, nullptr},
    {"67", "tolvar", "kx250f(2013)", B2, H2, nullptr, nullptr},
    {"68", "tolvar", "kx250f(2013)", B3, H1, nullptr, nullptr},
    {"69", "tolvar", "kx250f(2013)", B1, H1, nullptr, nullptr},
    {"70", "tolvar", "rmz250(2013)", B2, H3, nullptr, nullptr},
    {"71", "tolvar", "rmz250(2013)", B3, H2, nullptr, nullptr},
    {"72", "tolvar", "rmz250(2013)", B1, H2, nullptr, nullptr},
    {"73", "tolvar", "rmz250(2013)", B2, H1, nullptr, nullptr},
    {"74", "tolvar", "rmz250(2013)", B3, H3, nullptr, nullptr},
    {"75", "tolvar", "yz250f(2013)", B1, H3, nullptr, nullptr},
    {"76", "tolvar", "yz250f(2013)", B2, H1, nullptr, nullptr},
    {"77", "tolvar", "yz250f(2013)", B3, H2, nullptr, nullptr},
    {"78", "tolvar", "yz250f(2013)", B1, H2, nullptr, nullptr},
    {"79", "tolvar", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "quessa", "crf250(2013)", B1, H1, "@crf250-alt1.png", W1},
    {"81", "quessa", "crf250(2013)", B2, H2, "@crf250-alt2.png", W2},
    {"82", "quessa", "crf250(2013)", B3, H3, "@crf250-alt1.png", W1},
    {"83", "quessa", "crf250(2013)", B1, H2, "@crf250-alt2.png", W2},
    {"84", "quessa", "crf250(2013)", B2, H3, "@crf250-alt1.png", W1},
    {"85", "quessa", "kx250f(2013)", B3, H1, "@kx250f-alt1.png", W1},
    {"86", "quessa", "kx250f(2013)", B1, H3, "@kx250f-alt2.png", W2},
    {"87", "quessa", "kx250f(2013)", B2, H1, "@kx250f-alt1.png", W1},
    {"88", "quessa", "kx250f(2013)", B3, H2, "@kx250f-alt2.png", W2},
    {"89", "quessa", "kx250f(2013)", B1, H1, "@kx250f-alt1.png", W1},
    {"90", "quessa", "yz250f(2013)", B2, H2, "@yz250f-alt1.png", W1},
    {"91", "quessa", "yz250f(2013)", B3, H3, "@yz250f-alt2.png", W2},
    {"92", "quessa", "yz250f(2013)", B1, H3, "@yz250f-alt1.png", W1},
    {"93", "quessa", "yz250f(2013)", B2, H1, "@yz250f-alt2.png", W2},
    {"94", "quessa", "yz250f(2013)", B3, H2, "@yz250f-alt1.png", W1},
    {"95", "quessa", "rmz250(2013)", B1, H2, "@rmz250-alt1.png", W1},
    {"96", "quessa", "rmz250(2013)", B2, H3, "@rmz250-alt2.png", W2},
    {"97", "quessa", "rmz250(2013)", B3, H1, "@rmz250-alt1.png", W1},
    {"98", "quessa", "rmz250(2013)", B1, H1, "@rmz250-alt2.png", W2},
    {"99", "quessa", "rmz250(2013)", B2, H2, "@rmz250-alt1.png", W1},
};

int personality_lookup(const char *name)
{
    // The search starts at 1, so the "empty" row can never be chosen by name, and a null name
    // never matches. A miss is logged, with a null shown as an empty string, and falls back to row
    // 1. For example, "quessa" gives 3, while "empty" or a misspelt name gives 1.
    for (int k = 1; k < PERSONALITY_COUNT; k++)
        if (name && strcmp(personalities[k].name, name) == 0)
            return k;
    vark_log("auto pilot personality '%s' not found\n", name ? name : "");
    return 1;
}

// Whether roster entry `entry` suits a line-up kind that asks for a bike class.
static bool suits(int kind, int entry)
{
    // Kind 3 accepts any model whose name contains "125", and kind 4 any containing "250", by
    // plain substring search. Any other kind names one plate: kind 1042 suits only the entry whose
    // plate parses to 42. Kind 2 never reaches here, because pick_robot takes its entry without a
    // test.
    if (kind == 3)
        return strstr(roster[entry].model, "125") != nullptr;
    if (kind == 4)
        return strstr(roster[entry].model, "250") != nullptr;
    return atoi(roster[entry].plate) == kind - 1000;  // the robot with plate number n
}

int pick_robot(int kind, int order[ROSTER_SIZE], int *cursor)
{
    // Only cursors from 0 to ROSTER_SIZE * ROSTER_PASSES - 1 give a rider. The position is the
    // cursor modulo ROSTER_SIZE, so cursor 85 lands on position 5 of the order during the second
    // pass.
    if (*cursor < 0 || *cursor >= ROSTER_SIZE * ROSTER_PASSES)
        return -1;
    int at = *cursor % ROSTER_SIZE;
    if (kind != 2) {
        // Searched from the end, so the robots drawn first stay for plain slots.
        for (int k = ROSTER_SIZE - 1; k >= at; k--) {
            // The first suitable entry found from the end is swapped into position at. This
            // rearranges the caller's order for every later pick. Positions below at were taken
            // earlier in this pass and are not searched. When nothing from at onward suits, no
            // swap happens and the entry already at that position is returned.
            if (suits(kind, order[k])) {
                int t = order[k];
                order[k] = order[at];
                order[at] = t;
                break;
            }
        }
    }
    *cursor += 1;
    // For kind 2 this is order[at] as it stands; for other kinds it is the entry just swapped in.
    return order[at];
}
