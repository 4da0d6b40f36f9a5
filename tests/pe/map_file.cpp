// map_file.cpp - whole files and lld-link map symbols for the image tests.
#include "map_file.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace pe {

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FindMapSymbol(const std::string &mapText, const std::string &symbol, uint64_t *address,
                   std::string *object)
{
    // Lines of the publics list: "sect:offset  symbol  address  object".
    std::istringstream lines(mapText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string where, name, addr, obj;
        if (!(words >> where >> name >> addr >> obj) || name != symbol)
            continue;
        *address = std::stoull(addr, nullptr, 16);
        *object = obj;
        return true;
    }
    return false;
}

}  // namespace pe
