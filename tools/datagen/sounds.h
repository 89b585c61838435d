// Engine sounds of the bike classes: for each class a ".braap" file, its
// sound table and the PCM recordings of firing cycles the table names, all
// synthesised here from a small model of an exhaust pulse and its pipe.
#pragma once
#include "datagen/datagen.h"

// Adds "default450f.braap", "default250f.braap", "default250.braap",
// "default125.braap" and "default50.braap" with their tables and samples.
void build_sounds(DataSet *set);

