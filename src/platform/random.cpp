// The shared MT19937 generator.
#include "platform/random.h"

#include <random>

// Constructed with its published default seed; nothing else happens at start-up.
static std::mt19937 shared_generator;

void shared_random_seed(uint32_t seed)
{
    shared_generator.seed(seed);
}

uint32_t shared_random_next()
{
    return (uint32_t)shared_generator();
}
