/*
 * Joins the names of a node entry's set flag bits, in table order, then the configured names of
 * its set modem-type bits, lowest bit first.
 */
#include "node_text.h"

#include <cstring>

namespace ruxo {

std::string NodeFlagsText(const NodeEntry& e, const NodeFlags& modemNames) {
    static const struct {
        uint16_t bit;
        const char* name;
    } kFlags[] = {{kNodeCm, "CM"},   {kNodeZone, "ZC"},   {kNodeRegion, "RC"},
                  {kNodeHub, "Hub"}, {kNodeHost, "Host"}, {kNodePoint, "Point"}};
    std::string s;
    for (const auto& f : kFlags)
        if (e.nodeFlags & f.bit) s += std::string(f.name) + ", ";
    for (int bit = 0; bit < 8; ++bit)
        if (e.modemType & (1u << bit))
            s += std::string(modemNames.name[bit], strnlen(modemNames.name[bit], 20)) + ", ";
    // Cuts the separator left after the last name appended.
    if (s.size() >= 2) s.resize(s.size() - 2);
    if (e.modemType == 0) s += s.empty() ? "[none]" : ", [none]";
    return s;
}

}  // namespace ruxo
