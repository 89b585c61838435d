// Seeds made from the data set's members and from a short race run on it,
// for the fuzz targets whose formats the data set holds no files of.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct NamedBytes {
    std::string name;
    std::string bytes;  // empty for members too large to be of use here
};

// Writes one seed file; false when it cannot be written.
typedef std::function<bool(const char *target, const std::string &name, const std::string &bytes)> SeedWriter;

// `archive` is the data set's zzzz.saf (the race reads the data set beside
// it); returns the number of seeds written.
int recorded_seeds(const std::string &archive, const std::vector<NamedBytes> &members, const SeedWriter &put);
